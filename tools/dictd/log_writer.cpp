/*
 * A log queue with one writer thread. Add appends whole lines to a pending text under the mutex;
 * Run swaps that text out and writes it with the mutex released, so a slow reader of the log does
 * not hold up the threads that log. When the queue is full, lines are dropped and counted, and Run
 * later writes how many. Destruction lets the thread empty the queue, or give up on a stuck
 * descriptor, before it joins.
 */
#include "dictd/log_writer.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace tolkar {
namespace {

// What one write(2) takes at most: a pipe with room for it never blocks on it.
constexpr size_t kWriteChunk = 4096;

}  // namespace

std::optional<LogLevel> LogLevelNamed(std::string_view name) {
  if (name == "errors") return LogLevel::kErrors;
  if (name == "connections") return LogLevel::kConnections;
  if (name == "commands") return LogLevel::kCommands;
  return std::nullopt;
}

// systemd sets JOURNAL_STREAM to the device and inode of the stream it connected, as in "8:1234".
// The variable is still there after standard error is redirected, so its presence proves nothing
// until both numbers match those of `fd`.
bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  const std::string_view text(stream);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  const auto [d_end, d_error] = std::from_chars(text.data(), text.data() + colon, device);
  const auto [i_end, i_error] =
      std::from_chars(text.data() + colon + 1, text.data() + text.size(), inode);
  if (d_error != std::errc() || i_error != std::errc() || d_end != text.data() + colon ||
      i_end != text.data() + text.size()) {
    return false;
  }
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// The thread starts inside the initialiser list, and members are set up in the order of their
// declaration, so whatever Run uses has to be declared before thread_.
LogWriter::LogWriter(LogSettings settings, int fd)
    : settings_(settings), fd_(fd), thread_([this] { Run(); }) {}

LogWriter::~LogWriter() {
  {
    // Run and WriteAll read done_ under this mutex, so it is set under it too.
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

std::string LogWriter::Stamp() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string stamp(text, n);
  stamp += '.';
  // Three digits with leading zeros: 47 milliseconds give '0', '4', '7'.
  stamp += static_cast<char>('0' + millis / 100);
  stamp += static_cast<char>('0' + millis / 10 % 10);
  stamp += static_cast<char>('0' + millis % 10);
  stamp += "Z ";
  return stamp;
}

void LogWriter::Add(LogLevel level, std::string_view line) {
  if (!Logs(level)) return;
  // Made before the mutex is taken, to keep the lock short; two threads may therefore queue their
  // lines slightly out of the order of their stamps.
  const std::string stamp = settings_.timestamps ? Stamp() : std::string();
  constexpr std::string_view kName = "tolkar-dictd: ";
  bool full = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() + stamp.size() + kName.size() + line.size() + 1 >
        settings_.max_queued_bytes) {
      // dropped_ is the running total that dropped() gives, while unreported_ goes back to 0 when
      // Run takes it for its message.
      ++dropped_;
      ++unreported_;
      return;
    }
    pending_ += stamp;
    pending_ += kName;
    pending_ += line;
    pending_ += '\n';
    full = pending_.size() >= kBatchBytes;
  }
  // A smaller queue needs no wake-up, because Run looks again within 20 milliseconds.
  if (full) ready_.notify_one();
}

uint64_t LogWriter::dropped() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

// False means that the descriptor failed or was given up, and part of `bytes` may have been
// written by then.
bool LogWriter::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // Wait for room a second at a time; once the server is stopping, a descriptor that takes
    // nothing for a second is given up, so that an unread pipe cannot hold the exit.
    pollfd out{fd_, POLLOUT, 0};
    const int ready = poll(&out, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (done_) return false;
      continue;
    }
    if (ready < 0 || (out.revents & (POLLERR | POLLNVAL)) != 0) return false;
    const ssize_t n =
        write(fd_, bytes.data(), bytes.size() < kWriteChunk ? bytes.size() : kWriteChunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // write may take less than it was offered; the rest goes round again.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void LogWriter::Run() {
  std::string batch;
  std::unique_lock<std::mutex> lock(mutex_);
  bool broken = false;  // the descriptor failed or was given up: lines are only dropped now
  while (true) {
    ready_.wait_for(lock, std::chrono::milliseconds(20),
                    [this] { return done_ || pending_.size() >= kBatchBytes; });
    // The thread ends when nothing is queued and no drop is untold, so lines added before the
    // destructor ran still get their turn.
    if (pending_.empty() && unreported_ == 0) {
      if (done_) return;
      continue;
    }
    // `batch` is empty here, so the swap empties the queue and hands it a buffer to reuse.
    batch.swap(pending_);
    const uint64_t dropped = unreported_;
    unreported_ = 0;
    // WriteAll takes the mutex itself, so calling it with the lock held would deadlock.
    lock.unlock();
    if (dropped > 0) {
      // Told after the lines that were queued before the drops, at the time it is told.
      batch += (settings_.timestamps ? Stamp() : std::string()) +
               "tolkar-dictd: " + std::to_string(dropped) +
               " log lines dropped: standard error was not read fast enough\n";
    }
    // Once broken, batches are still taken and thrown away; otherwise the queue would never be
    // empty and the thread could not end.
    if (!broken) broken = !WriteAll(batch);
    batch.clear();
    lock.lock();
  }
}

}  // namespace tolkar
