/*
 * Starts server programs as child processes, learns which port they answer on and speaks the DICT
 * protocol to them over blocking loopback sockets. Process owns the child's pid; Server and
 * ReferenceServer hold one and poll until the port is known or the child has exited, leaving the
 * port at 0 on failure. Client gathers received bytes in one buffer, from which ReadLine cuts
 * lines, ReadAnswer joins lines into a whole answer and Ask pairs such an answer with a sent
 * command. The greeting has to be read first, or the first Ask returns it as its answer.
 */
#include "dictd_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tolkar::dictd_test {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The argument array is built before the fork and points into `argv`. A failed fork leaves pid_ at
// -1, which running() and Stop treat as a process that has ended.
Process::Process(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    // execv searches no PATH, so the first argument must be a path. It comes back only on failure;
    // _exit then leaves without running the exit handlers copied from the test program.
    execv(args[0], args.data());
    _exit(127);
  }
}

Process::~Process() {
  if (running()) Stop(SIGKILL, std::chrono::seconds(5));
}

// Also reaps: waitpid gives 0 while the child runs and its pid once it has ended. The status is
// then kept for Stop and pid_ cleared, because the kernel may give a reaped pid to another
// process.
bool Process::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = status;
    pid_ = -1;
    return false;
  }
  return done == 0;
}

// Sends nothing when the child has already been reaped, and returns the stored status, so a second
// call is harmless. The initial status_ of -1 does not count as an exit and gives -1 too.
int Process::Stop(int signal, milliseconds limit) {
  if (pid_ > 0) {
    kill(pid_, signal);
    const auto end = Clock::now() + limit;
    while (running() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
    // running() clears pid_ when it reaps the child, so a pid still set here means no exit was
    // collected in time.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// The log and port files are named after `name`, so two servers in one folder need different
// names. Port 0 lets the kernel choose a free port, which the program then reports through the
// port file.
Server::Server(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
               std::string_view name)
    : log_(dir.Path(std::string(name) + ".log")),
      port_file_(dir.Path(std::string(name) + ".port")),
      process_(
          [&] {
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), args.begin(), args.end());
            argv.insert(argv.end(), {"--listen", "127.0.0.1:0", "--port-file",
                                     dir.Path(std::string(name) + ".port")});
            return argv;
          }(),
          dir.Path(std::string(name) + ".log")) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end && process_.running()) {
    const std::string text = ReadFile(port_file_);
    // The line end marks a finished number: without this check "54" could be read out of a
    // half-written "54321".
    if (!text.empty() && text.back() == '\n') {
      port_ = static_cast<uint16_t>(std::stoi(text));
      return;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

Client::Client(uint16_t port, milliseconds limit) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  timeval tv{};
  // 2,500 ms becomes 2 s and 500,000 µs. Both limits are set before connect, which on Linux is
  // bound by the send limit too.
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

bool Client::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would end the test program.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One recv may bring several lines or part of one, so what follows the line stays in buffer_ for
// the next call. An empty line also returns "", and eof() tells the two apart.
std::string Client::ReadLine() {
  while (true) {
    const size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return "";
    }
    // Linux does not keep TCP_QUICKACK set for good, so it is set again after each receive.
    if (quick_ack_) {
      const int on = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// For a DEFINE this passes 150, takes each 151 with its text block and stops at 250. If the
// connection ends midway, the part read so far is returned.
std::string Client::ReadAnswer() {
  std::string answer;
  while (true) {
    const std::string line = ReadLine();
    if (eof_) return answer;
    if (!answer.empty()) answer += '\n';
    answer += line;
    // A line that does not begin with a number counts as 0 and ends the answer, rather than
    // waiting for a status that may not come.
    const int code = line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
    const bool text = code == 110 || code == 111 || code == 112 || code == 113 || code == 114 ||
                      code == 151 || code == 152;
    if (text) {
      while (true) {
        std::string body = ReadLine();
        if (eof_) return answer;
        // Tested before the unstuffing: a text line "." travels as ".." and must not end the
        // block.
        if (body == ".") break;
        if (body.starts_with("..")) body.erase(0, 1);
        answer += '\n';
        answer += body;
      }
      answer += "\n.";
    } else if (code >= 200 || code == 0) {
      return answer;
    }
  }
}

std::string Client::Ask(std::string_view command) {
  if (!Send(std::string(command) + "\r\n")) return "";
  return ReadAnswer();
}

// Reads past buffer_ and throws the bytes away, so a later ReadLine would miss them. A receive
// timeout is no close, and the loop goes on.
bool Client::ClosedWithin(milliseconds limit) {
  const auto end = Clock::now() + limit;
  char chunk[65536];
  while (Clock::now() < end) {
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;  // reset counts
  }
  return false;
}

ReferenceFiles FindReference(const std::string& script, const std::string& cache,
                             const std::string& make_dictionary, const std::string& mkdic) {
  ReferenceFiles files;
  const ProgramResult found = RunCommand({"bash", script, cache, make_dictionary, mkdic});
  std::istringstream lines(found.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Split at the first "=", so a value may hold more of them; lines without one are passed over.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "DICTD") files.dictd = value;
    if (key == "INDEX") files.index = value;
    if (key == "DATA") files.data = value;
    if (key == "DIC") files.dic = value;
  }
  if (found.status != 0 || files.dictd.empty() || files.dic.empty()) {
    files.skipped = found.output.empty() ? "the reference files could not be found" : found.output;
  }
  return files;
}

// Binding to port 0 makes the kernel choose, getsockname reads the choice and close gives it up
// again. 0 when the bind fails.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

ReferenceServer::ReferenceServer(const ReferenceFiles& files, const TempDir& dir, int max_clients)
    : log_(dir.Path("dictd.log")) {
  // dictd started as root reads its config as the user it turns into.
  chmod(dir.path().c_str(), 0755);
  const std::string config = dir.Path("dictd.conf");
  WriteFile(config,
            "database mueller { data \"" + files.data + "\" index \"" + files.index + "\" }\n");
  // A port taken by someone else between FreePort and dictd's bind: try another.
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    const uint16_t port = FreePort();
    // dictd started as root gives up its rights, so it writes no file of ours: no log file, no
    // pid file; its messages go to the log through standard error.
    process_ = std::make_unique<Process>(
        std::vector<std::string>{files.dictd, "-c", config, "-p", std::to_string(port),
                                 "--listen-to", "127.0.0.1", "-d", "nodetach", "--pid-file",
                                 "/dev/null", "--locale", "C.UTF-8", "--limit",
                                 std::to_string(max_clients), "--depth", "512"},
        log_);
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && process_->running()) {
      // Each try needs a new connection, and the port counts as up only once the greeting arrives.
      // If dictd exits, the loop ends at once and the next attempt takes another port.
      Client probe(port, milliseconds(2000));
      if (probe.connected() && probe.ReadLine().starts_with("220 ")) {
        port_ = port;
        break;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    if (port_ == 0) process_->Stop(SIGKILL);
  }
}

bool RaiseOpenFiles(uint64_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int64_t ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Skips the six characters of "VmRSS:"; atoll passes the blanks and stops before the unit.
    if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6);
  }
  return 0;
}

}  // namespace tolkar::dictd_test
