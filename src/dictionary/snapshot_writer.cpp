/*
 * Keeps one write thread at a time by joining the old before replacing it.
 */
#include "dictionary/snapshot_writer.h"

#include <utility>

namespace tolkar {

void SnapshotWriter::Start(std::function<void()> write) {
  Wait();
  thread_ = std::thread(std::move(write));
}

void SnapshotWriter::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tolkar
