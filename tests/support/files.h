// Reading and writing whole files in the tests and benchmarks, in binary.
#ifndef TOLKAR_TESTS_SUPPORT_FILES_H_
#define TOLKAR_TESTS_SUPPORT_FILES_H_

#include <string>
#include <string_view>

namespace tolkar {

// Returns the bytes of the file at `path`; "" when it cannot be read (for instance when it does
// not exist yet, which a test that waits for a file relies on).
std::string ReadFile(const std::string& path);

// Replaces the file at `path` by `bytes`. Throws std::runtime_error when it cannot be written.
void WriteFile(const std::string& path, std::string_view bytes);

// The dictionary files that have attacked the programs, each made at `path` (nothing may be
// there yet): a FIFO nobody writes into (opening it to read would wait for ever), a link to
// /dev/zero (endless bytes), and a sparse file of 3 GiB (holes, read in no time as zeros).
enum class HostileFile { kFifo, kDevZero, kSparse3GiB };
void MakeHostileFile(const std::string& path, HostileFile kind);

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_FILES_H_
