// The search pool: a few threads that run the scans of every connection, shared out by peer
// and, within a peer, by connection. A connection has at most one scan waiting or running (it
// reads its next command only once its answer is sent), so a client that wants more opens more
// connections; those of one peer (one client address, or on loopback one local user) are one
// share. A peer runs at most `per_peer` scans at once, so that one peer's flood always leaves a
// thread to the others. The next scan is one of the peer that has had the least time of the
// pool, and of that peer's the one of the connection that has had the least; a peer or a
// connection that comes back after a pause takes up level with the least served of those at
// work rather than behind them (ties go to the one served longest ago).
#ifndef TOLKAR_DICTD_SCAN_POOL_H_
#define TOLKAR_DICTD_SCAN_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolkar {

class ScanPool {
 public:
  // `threads` and `per_peer` are at least 1.
  ScanPool(size_t threads, size_t per_peer);
  ~ScanPool();  // Join()
  ScanPool(const ScanPool&) = delete;
  ScanPool& operator=(const ScanPool&) = delete;

  // The limit of running scans of one peer for a pool of `threads`: all but one thread, and
  // one for a pool of one.
  static size_t PerPeerLimit(size_t threads) { return threads > 1 ? threads - 1 : 1; }

  // Queues `scan` of `connection` (not one with a scan waiting or running) for `peer` (any
  // text that names it).
  void Submit(const std::string& peer, uint64_t connection, std::function<void()> scan);
  // The connection is closed: what the pool kept of it goes (once its scan is done).
  void Forget(uint64_t connection);
  // Runs every scan queued so far, then ends the threads. Nothing may be submitted after it.
  void Join();

 private:
  // Pool time had, a running scan counted at what the connection's last scan took.
  struct Share {
    int64_t used_ns = 0;
    uint64_t last_served = 0;  // when a scan of it last started (a count of starts)
  };
  struct Connection {
    Share share;
    int64_t estimate_ns = 1'000'000;  // what its last scan took
    // Its scans waiting or running: one, but the next may come while the last is still ending
    // on its pool thread (its answer is sent from there).
    int busy = 0;
    bool forgotten = false;  // closed while busy
  };
  struct Waiting {
    uint64_t connection;
    std::function<void()> scan;
  };
  struct Peer {
    Share share;
    size_t running = 0;
    std::vector<uint64_t> busy;    // its connections with a scan waiting or running, once each
    std::vector<Waiting> waiting;  // by arrival
  };
  void Work();
  // The peer whose scan runs next, or end() when none may run now. Under mutex_.
  std::map<std::string, Peer>::iterator Next();
  // Which of `peer`'s waiting scans runs next.
  size_t NextOf(const Peer& peer) const;
  static bool Before(const Share& a, const Share& b) {
    return a.used_ns != b.used_ns ? a.used_ns < b.used_ns : a.last_served < b.last_served;
  }

  const size_t per_peer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::map<std::string, Peer> peers_;           // those with a scan waiting or running
  std::map<uint64_t, Connection> connections_;  // those that ever had a scan, until forgotten
  uint64_t starts_ = 0;
  size_t waiting_ = 0;
  bool closing_ = false;
  std::vector<std::thread> threads_;  // last: they start once the members above are made
};

}  // namespace tolkar

#endif  // TOLKAR_DICTD_SCAN_POOL_H_
