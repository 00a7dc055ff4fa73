// Files of tolkar-mkdic: reading a source whole, making the bytes of a dic.dat, and replacing
// an output file so that a failure never leaves a half-written one.
#ifndef TOLKAR_TOOLS_MKDIC_DIC_FILE_H_
#define TOLKAR_TOOLS_MKDIC_DIC_FILE_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

// An output file that could not be written. The message names the file and the system's reason.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest source read: a source beyond it would make a text larger than the loader takes
// (kMaxInflatedSize).
inline constexpr size_t kMaxSourceSize = INT32_MAX;

// Returns the bytes of the source at `path`: a regular file, or a pipe (a FIFO, a shell's
// <(...)), read to its end. Opening never waits for a FIFO's writer (one that has none reads as
// empty); a device such as /dev/zero, or more than kMaxSourceSize bytes, is refused. Throws
// InputError ("cannot read PATH: reason").
std::string ReadWholeFile(const std::string& path);

// Returns the bytes of a dic.dat holding `cards`: each card followed by CR LF, the whole
// compressed as one zlib stream at level 9.
// REQUIRES: no card holds a CR, an LF or a NUL.
// Throws InputError when the text would exceed the 4 GiB that the loader can address.
std::string MakeDicBytes(const std::vector<std::string>& cards);

// Writes `bytes` to a new file beside `path` and renames it to `path`, so an existing file is
// replaced only once the new one is complete. The file gets the usual permissions (0666 less
// the umask). Throws WriteError, and removes the new file, when any step fails.
void WriteFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace tolkar

#endif  // TOLKAR_TOOLS_MKDIC_DIC_FILE_H_
