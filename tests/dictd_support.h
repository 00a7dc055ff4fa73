// What the tests of tolkar-dictd share: a scratch folder, a server process started on a free
// port of 127.0.0.1 and stopped by its pid, a plain blocking DICT client, and running a command
// line with a time limit.
#ifndef TOLKAR_TESTS_DICTD_SUPPORT_H_
#define TOLKAR_TESTS_DICTD_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolkar::dictd_test {

// A program started with fork and exec, its standard error (and output) going to `log`.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::string& log);
  ~Process();  // SIGKILL if still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  // Sends `signal` and waits up to `limit` for the exit; returns the exit status, or -1 when
  // the process did not exit in time (then it is killed) or died by a signal.
  int Stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// tolkar-dictd (or any server that writes its port into a file) on 127.0.0.1 port 0.
class Server {
 public:
  // Starts `program` with `args` and --listen 127.0.0.1:0 --port-file; waits up to 20 s for the
  // port. port() is 0 when the server did not come up.
  Server(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
         std::string_view name = "server");
  uint16_t port() const { return port_; }
  Process& process() { return process_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string log_;
  std::string port_file_;
  Process process_;
  uint16_t port_ = 0;
};

// A blocking TCP client with a receive time limit.
class Client {
 public:
  explicit Client(uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Acknowledges every segment at once instead of after the kernel's delay (up to 40 ms), which
  // a server that writes one answer in several small pieces would otherwise wait for: for the
  // load benchmark, so that it measures the servers rather than that delay.
  void AckAtOnce() { quick_ack_ = true; }
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool Send(std::string_view bytes);
  // Returns one line without its CRLF; "" with eof() set when the connection closed or timed out.
  std::string ReadLine();
  // Reads one whole answer: status lines and text blocks up to the final status (2xx, 4xx, 5xx);
  // returns them joined by "\n" (text dot-unstuffed). "" when the connection closed first.
  std::string ReadAnswer();
  // Sends `command` with CRLF and returns its answer.
  std::string Ask(std::string_view command);
  // True when the server closed the connection: reads until end of file, at most `limit`.
  bool ClosedWithin(std::chrono::milliseconds limit);
  bool eof() const { return eof_; }

 private:
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
  bool quick_ack_ = false;
};

// Runs `argv` (no shell) for at most 20 s, with the given extra environment; standard error is
// mixed into the output, as a terminal shows it.
inline ProgramResult RunCommand(const std::vector<std::string>& argv,
                                const std::vector<std::string>& env = {}) {
  RunOptions options;
  options.env = env;
  options.merge_error = true;
  return RunProgram(argv, options);
}

// What the comparison with the reference server needs (tests/dictd_reference.sh finds or
// fetches it into `cache`). `skipped` holds the reason when something cannot be had.
struct ReferenceFiles {
  std::string dictd, index, data, dic;
  std::string skipped;
};
ReferenceFiles FindReference(const std::string& script, const std::string& cache,
                             const std::string& make_dictionary, const std::string& mkdic);

// Returns a port of 127.0.0.1 that was free a moment ago (for a server that cannot report the
// one it bound).
uint16_t FreePort();

// The reference server, dictd, on a free port of 127.0.0.1 with a config file of its own that
// serves the Mueller database as "mueller"; run in the foreground, stopped by its pid.
class ReferenceServer {
 public:
  ReferenceServer(const ReferenceFiles& files, const TempDir& dir, int max_clients = 100);
  uint16_t port() const { return port_; }  // 0 when it did not come up
  Process& process() { return *process_; }
  std::string Log() const { return ReadFile(log_); }

 private:
  std::string log_;
  std::unique_ptr<Process> process_;
  uint16_t port_ = 0;
};

// Raises the soft limit of open files of this process to `wanted`; false when the hard limit
// is below it.
bool RaiseOpenFiles(uint64_t wanted);

// The resident memory of process `pid`, in kB (VmRSS), 0 when unknown.
int64_t ResidentKb(pid_t pid);

}  // namespace tolkar::dictd_test

#endif  // TOLKAR_TESTS_DICTD_SUPPORT_H_
