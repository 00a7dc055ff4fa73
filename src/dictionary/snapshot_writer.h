// The thread a snapshot is written on while the program goes on (the window writes it after its
// first paint): one write at a time, waited for before the next one starts and when the writer
// goes.
#ifndef TOLKAR_DICTIONARY_SNAPSHOT_WRITER_H_
#define TOLKAR_DICTIONARY_SNAPSHOT_WRITER_H_

#include <functional>
#include <thread>

namespace tolkar {

class SnapshotWriter {
 public:
  SnapshotWriter() = default;
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;
  // Waits for the write started last.
  ~SnapshotWriter() { Wait(); }

  // Runs `write` on a thread of its own, after the write started before it has ended.
  void Start(std::function<void()> write);
  // Returns when the write started last has ended (at once when there is none).
  void Wait();

 private:
  std::thread thread_;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_SNAPSHOT_WRITER_H_
