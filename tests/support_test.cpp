// The tests' own tools, where a fault would hide faults elsewhere: the program runner (a hang
// that never ends, output lost between two pipes) and the file reader.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolkar {
namespace {

ProgramResult Shell(const std::string& script, const RunOptions& options = {}) {
  return RunProgram({"sh", "-c", script}, options);
}

TEST(RunProgram, StatusStreamsFolderAndEnvironment) {
  TempDir dir;
  RunOptions in_dir;
  in_dir.dir = dir.path();
  in_dir.env = {"TOLKAR_RUN_TEST=x y", "HOME=/nowhere"};
  RunOptions merged;
  merged.merge_error = true;
  struct Row {
    const char* name;
    std::string script;
    RunOptions options;
    int status;
    std::string output, error;
  } rows[] = {
      {"exit code and both streams", "echo out; echo err >&2; exit 3", {}, 3, "out\n", "err\n"},
      {"merged in the order written", "echo 1; echo 2 >&2; echo 3", merged, 0, "1\n2\n3\n", ""},
      {"working folder and environment", "pwd; echo \"$TOLKAR_RUN_TEST $HOME\"", in_dir, 0,
       dir.path() + "\nx y /nowhere\n", ""},
      {"killed by a signal", "kill -TERM $$", {}, 128 + 15, "", ""},
      {"standard input is empty", "cat; echo end", {}, 0, "end\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = Shell(row.script, row.options);
    EXPECT_EQ(result.status, row.status);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, row.output);
    EXPECT_EQ(result.error, row.error);
  }
  EXPECT_EQ(RunProgram({dir.Path("none")}).status, 127);
}

TEST(RunProgram, BothPipesFullAtOnce) {
  // More than a pipe holds on each stream, written alternately: a runner that drains one pipe
  // to its end before the other would wait forever.
  const ProgramResult result = Shell(
      "i=0; while [ $i -lt 2000 ]; do printf '%064d\\n' $i; printf '%064d\\n' $i >&2; "
      "i=$((i+1)); done");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.output.size(), 2000u * 65);
  EXPECT_EQ(result.error, result.output);
}

TEST(RunProgram, TimeLimitKillsTheProgramAndWhatItStarted) {
  RunOptions options;
  options.limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  // The background sleep keeps the output pipe open after the shell is gone.
  const ProgramResult result = Shell("sleep 30 & echo started; wait", options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.status, 128 + 9);
  EXPECT_EQ(result.output, "started\n");
}

TEST(ReadFile, WholeFileInBinaryAndEmptyWhenMissing) {
  TempDir dir;
  const std::string bytes("a\0b\r\n\xff", 6);
  WriteFile(dir.Path("f"), bytes);
  EXPECT_EQ(ReadFile(dir.Path("f")), bytes);
  EXPECT_EQ(ReadFile(dir.Path("none")), "");
  EXPECT_THROW(WriteFile(dir.Path("none/f"), "x"), std::runtime_error);
}

}  // namespace
}  // namespace tolkar
