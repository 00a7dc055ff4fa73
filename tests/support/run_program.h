// Running a built program from a test to its end: no shell, standard input from /dev/null, its
// output collected, and a time limit after which it is killed.
#ifndef TOLKAR_TESTS_SUPPORT_RUN_PROGRAM_H_
#define TOLKAR_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <chrono>
#include <string>
#include <vector>

namespace tolkar {

struct ProgramResult {
  // The exit status; 128 + the signal's number when a signal ended the program (137 after the
  // time limit); 127 when it could not be started; -1 when no process could be made.
  int status = -1;
  bool timed_out = false;
  std::string output;  // standard output, with standard error when RunOptions::merge_error
  std::string error;   // standard error, unless merged into `output`
};

struct RunOptions {
  std::string dir;               // the working directory; "" keeps the test's own
  std::vector<std::string> env;  // "NAME=value" entries set on top of the test's environment
  bool merge_error = false;      // standard error into `output`, interleaved as written
  std::chrono::milliseconds limit = std::chrono::seconds(20);
};

// Runs `argv` (argv[0] is looked up in PATH unless it holds a slash) and waits for its end, at
// most `options.limit`; then the program and what it started in its process group are killed.
// REQUIRES: `argv` is not empty.
ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_RUN_PROGRAM_H_
