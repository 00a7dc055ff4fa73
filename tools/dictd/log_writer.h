// The server's log: lines queued by any thread and written to standard error by a thread of
// their own, in batches, so that a busy server does not wait for standard error on every
// command. The queue is bounded: when standard error is not read, lines are dropped and counted,
// and the count is logged once the writer gets through again.
#ifndef TOLKAR_DICTD_LOG_WRITER_H_
#define TOLKAR_DICTD_LOG_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tolkar {

// How much the log tells; each level includes the ones before it.
enum class LogLevel {
  kErrors,       // start, stop, reloads, databases, and what fails
  kConnections,  // and each connection opened, refused and closed
  kCommands,     // and one line per command (never its words or the card text)
};

// Returns the level named "errors", "connections" or "commands".
std::optional<LogLevel> LogLevelNamed(std::string_view name);

// True when the file descriptor `fd` is the journal's stream, as systemd tells in
// JOURNAL_STREAM ("DEVICE:INODE"): then the journal stamps each line itself.
bool IsJournalStream(int fd);

struct LogSettings {
  LogLevel level = LogLevel::kConnections;
  bool timestamps = true;                 // each line begins with the UTC time, to milliseconds
  size_t max_queued_bytes = 1024 * 1024;  // beyond this, lines are dropped and counted
};

// Lines keep their order; what is queued is written before the writer is destroyed (given up
// after a second when the descriptor takes nothing).
class LogWriter {
 public:
  // The writer wakes every 20 ms, or at once when kBatchBytes are waiting.
  static constexpr size_t kBatchBytes = 64 * 1024;

  explicit LogWriter(LogSettings settings = {}, int fd = 2);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // True when lines of `level` are written: ask before making an expensive line.
  bool Logs(LogLevel level) const { return level <= settings_.level; }
  // Queues "[TIME ]tolkar-dictd: LINE" and a line end, when `level` is logged and there is room.
  void Add(LogLevel level, std::string_view line);
  // The lines dropped so far for want of room.
  uint64_t dropped() const;

 private:
  void Run();
  // Writes `bytes` to fd_, waiting for room at most a second at a time once done_ is set;
  // false when it gave up.
  bool WriteAll(std::string_view bytes);
  std::string Stamp() const;

  const LogSettings settings_;
  const int fd_;
  mutable std::mutex mutex_;  // guards pending_, dropped_, unreported_ and done_
  std::condition_variable ready_;
  std::string pending_;
  uint64_t dropped_ = 0;     // in all
  uint64_t unreported_ = 0;  // since the last line that told the count
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above are made
};

}  // namespace tolkar

#endif  // TOLKAR_DICTD_LOG_WRITER_H_
