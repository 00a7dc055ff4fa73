// The server's log: lines queued by any thread and written to standard error by a thread of
// their own, in batches, so that a busy server does not wait for standard error on every
// command.
#ifndef TOLKAR_DICTD_LOG_WRITER_H_
#define TOLKAR_DICTD_LOG_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tolkar {

// Lines keep their order; everything queued is written before the writer is destroyed.
class LogWriter {
 public:
  // The writer wakes every 20 ms, or at once when kBatchBytes are waiting.
  static constexpr size_t kBatchBytes = 64 * 1024;

  explicit LogWriter(std::FILE* out = stderr);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues "tolkar-dictd: LINE" and a line end.
  void Add(std::string_view line);

 private:
  void Run();

  std::FILE* const out_;
  std::mutex mutex_;  // guards pending_ and done_
  std::condition_variable ready_;
  std::string pending_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the members above are made
};

}  // namespace tolkar

#endif  // TOLKAR_DICTD_LOG_WRITER_H_
