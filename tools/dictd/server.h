// The DICT server: a few event loops (standalone Asio), one thread each, that share out the
// connections (each a Connection, connection.h); look-ups of headwords answered in the loop,
// searches of the cards on a small thread pool; the limits of a public server, and one budget
// for the answers waiting to be sent; and the signals (SIGTERM and SIGINT stop it once the open
// answers are sent, SIGHUP reloads the dictionaries on a thread of its own).
#ifndef TOLKAR_DICTD_SERVER_H_
#define TOLKAR_DICTD_SERVER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictd/catalog.h"
#include "dictd/log_writer.h"
#include "dictd/session.h"

namespace tolkar {

struct ServerOptions {
  std::string address = "127.0.0.1";    // an address, or a host name (its first IPv4 address)
  uint16_t port = 2628;                 // 0: any free port (the log line tells which)
  std::vector<DatabaseSpec> databases;  // what SIGHUP reloads
  size_t max_line = 1024;               // bytes of a command line with its CRLF
  size_t max_connections = 256;         // open at once, in total
  size_t max_per_address = 32;          // open at once from one client address (not loopback:
                                        // every local client is 127.0.0.1)
  size_t max_buffered = 64 << 20;       // bytes of answers waiting to be sent, in total
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};      // waiting for a command
  std::chrono::milliseconds command_timeout{std::chrono::seconds(10)};  // from a command's
                                                                        // line to its last byte
  SessionOptions session;    // the size of one answer, the wrap of the cards
  size_t threads = 4;        // event loops, and threads of the search pool
  std::string port_file;     // when set, the bound port is written there
  LogSettings log;           // what the log tells, and how
  std::string make_program;  // the command that makes dic.dat, told when a reload fails
};

// Serves `catalog` until SIGTERM or SIGINT and returns the exit status: 0 after a signal, 1 when
// the address cannot be bound or the port file cannot be written. Logs to `log`.
int RunServer(const ServerOptions& options, Catalog catalog, LogWriter& log);

}  // namespace tolkar

#endif  // TOLKAR_DICTD_SERVER_H_
