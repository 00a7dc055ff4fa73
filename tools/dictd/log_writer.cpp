#include "dictd/log_writer.h"

#include <chrono>

namespace tolkar {

LogWriter::LogWriter(std::FILE* out) : out_(out), thread_([this] { Run(); }) {}

LogWriter::~LogWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

void LogWriter::Add(std::string_view line) {
  bool full = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_ += "tolkar-dictd: ";
    pending_ += line;
    pending_ += '\n';
    full = pending_.size() >= kBatchBytes;
  }
  if (full) ready_.notify_one();
}

void LogWriter::Run() {
  std::string batch;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ready_.wait_for(lock, std::chrono::milliseconds(20),
                    [this] { return done_ || pending_.size() >= kBatchBytes; });
    if (pending_.empty()) {
      if (done_) return;
      continue;
    }
    batch.swap(pending_);
    lock.unlock();
    std::fwrite(batch.data(), 1, batch.size(), out_);
    std::fflush(out_);
    batch.clear();
    lock.lock();
  }
}

}  // namespace tolkar
