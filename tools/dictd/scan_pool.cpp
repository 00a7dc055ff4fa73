#include "dictd/scan_pool.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tolkar {

ScanPool::ScanPool(size_t threads, size_t per_peer) : per_peer_(std::max<size_t>(per_peer, 1)) {
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i)
    threads_.emplace_back([this] { Work(); });
}

ScanPool::~ScanPool() { Join(); }

void ScanPool::Submit(const std::string& peer, uint64_t connection, std::function<void()> scan) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = peers_.try_emplace(peer);
    Peer& p = it->second;
    if (added) {
      // Level with the least served of the peers at work: time spent away is no credit.
      bool first = true;
      for (const auto& [name, other] : peers_) {
        if (name == peer) continue;
        if (first || other.share.used_ns < p.share.used_ns) p.share.used_ns = other.share.used_ns;
        first = false;
      }
    }
    Connection& c = connections_[connection];
    // Likewise among the peer's connections at work.
    bool first = true;
    int64_t least = 0;
    for (const uint64_t other : p.busy) {
      if (other == connection) continue;
      const int64_t used = connections_[other].share.used_ns;
      if (first || used < least) least = used;
      first = false;
    }
    if (!first) c.share.used_ns = std::max(c.share.used_ns, least);
    if (c.busy++ == 0) p.busy.push_back(connection);
    p.waiting.push_back(Waiting{connection, std::move(scan)});
    ++waiting_;
  }
  ready_.notify_one();
}

void ScanPool::Forget(uint64_t connection) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  if (it->second.busy > 0) {
    it->second.forgotten = true;
  } else {
    connections_.erase(it);
  }
}

std::map<std::string, ScanPool::Peer>::iterator ScanPool::Next() {
  auto best = peers_.end();
  for (auto it = peers_.begin(); it != peers_.end(); ++it) {
    const Peer& p = it->second;
    if (p.waiting.empty() || p.running >= per_peer_) continue;
    if (best == peers_.end() || Before(p.share, best->second.share)) best = it;
  }
  return best;
}

size_t ScanPool::NextOf(const Peer& peer) const {
  size_t best = 0;
  for (size_t i = 1; i < peer.waiting.size(); ++i) {
    if (Before(connections_.at(peer.waiting[i].connection).share,
               connections_.at(peer.waiting[best].connection).share)) {
      best = i;
    }
  }
  return best;
}

void ScanPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    auto it = peers_.end();
    ready_.wait(lock, [&] {
      it = Next();
      return it != peers_.end() || (closing_ && waiting_ == 0);
    });
    if (it == peers_.end()) return;
    const std::string name = it->first;
    Peer& peer = it->second;
    const size_t next = NextOf(peer);
    const uint64_t id = peer.waiting[next].connection;
    std::function<void()> scan = std::move(peer.waiting[next].scan);
    peer.waiting.erase(peer.waiting.begin() + static_cast<ptrdiff_t>(next));
    --waiting_;
    ++peer.running;
    Connection& connection = connections_.at(id);
    const int64_t charged = connection.estimate_ns;
    connection.share.used_ns += charged;
    peer.share.used_ns += charged;
    connection.share.last_served = peer.share.last_served = ++starts_;
    lock.unlock();

    const auto start = std::chrono::steady_clock::now();
    scan();
    scan = nullptr;  // what it holds goes before the lock is taken
    const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();

    lock.lock();
    // Map nodes stay put while others come and go; this peer and connection stay while busy.
    Peer& done = peers_.find(name)->second;
    Connection& c = connections_.at(id);
    done.share.used_ns += took - charged;
    c.share.used_ns += took - charged;
    c.estimate_ns = std::max<int64_t>(took, 1);
    if (--c.busy == 0) {
      std::erase(done.busy, id);
      if (c.forgotten) connections_.erase(id);
    }
    --done.running;
    if (done.running == 0 && done.waiting.empty()) peers_.erase(name);
    // A peer that was at its limit may go on now, on another thread.
    ready_.notify_one();
  }
}

void ScanPool::Join() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace tolkar
