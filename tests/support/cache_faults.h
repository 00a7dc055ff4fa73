// Cache calls (dictionary/cache_folder.h) that fail as a test asks and otherwise call the
// system: an unreadable file, a full disk, a rename refused, a file of another user. They fail
// for root as for anyone, where chmod would deny root nothing.
#ifndef TOLKAR_TESTS_SUPPORT_CACHE_FAULTS_H_
#define TOLKAR_TESTS_SUPPORT_CACHE_FAULTS_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "dictionary/cache_folder.h"

namespace tolkar {

struct CacheFaults final : CacheCalls {
  int read_open_error = 0;     // opening a cache file to read it fails with this errno
  int write_open_error = 0;    // making the temporary file of a write fails with this errno
  int read_error = 0;          // each read fails with this errno
  int write_error = 0;         // each write fails with this errno
  int rename_error = 0;        // renaming the written file into place fails with this errno
  bool files_foreign = false;  // every regular file's status tells of another user (uid + 1)
  int failed = 0;              // how many calls failed as asked

  int OpenAt(int folder_fd, const char* name, int flags, mode_t mode) override {
    const int error = (flags & O_CREAT) != 0 ? write_open_error : read_open_error;
    return error != 0 ? Fail(error) : CacheCalls::OpenAt(folder_fd, name, flags, mode);
  }
  int Fstat(int fd, struct stat* st) override {
    const int result = CacheCalls::Fstat(fd, st);
    if (result == 0 && files_foreign && S_ISREG(st->st_mode)) {
      st->st_uid += 1;
      ++failed;
    }
    return result;
  }
  ssize_t Pread(int fd, void* bytes, size_t size, off_t offset) override {
    return read_error != 0 ? Fail(read_error) : CacheCalls::Pread(fd, bytes, size, offset);
  }
  ssize_t Write(int fd, const void* bytes, size_t size) override {
    return write_error != 0 ? Fail(write_error) : CacheCalls::Write(fd, bytes, size);
  }
  int RenameAt(int folder_fd, const char* from, const char* to) override {
    return rename_error != 0 ? Fail(rename_error) : CacheCalls::RenameAt(folder_fd, from, to);
  }

 private:
  int Fail(int error) {
    ++failed;
    errno = error;
    return -1;
  }
};

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_CACHE_FAULTS_H_
