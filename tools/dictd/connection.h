// One client's connection: the banner, then command after command, each read with a time limit,
// answered (at once, or on the search pool for a scan) and written before the next is read.
// Everything a connection does runs on the one thread of the event loop its socket belongs to.
#ifndef TOLKAR_DICTD_CONNECTION_H_
#define TOLKAR_DICTD_CONNECTION_H_

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "dictd/catalog.h"
#include "dictd/log_writer.h"
#include "dictd/session.h"

namespace tolkar {

// The limits of one connection, and the name it greets with.
struct ConnectionSettings {
  std::string host;  // the name in the banner
  size_t max_line = 1024;
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};
  std::chrono::milliseconds command_timeout{std::chrono::seconds(10)};
  SessionOptions session;
};

// The bytes of the answers that wait to be sent, over all connections, and their limit. An
// answer that would go over it is refused with 420, unless nothing else waits: a client that
// does not read cannot make the server hold more than about this much.
class AnswerBudget {
 public:
  explicit AnswerBudget(size_t limit) : limit_(limit) {}
  // Takes `bytes` from the budget; false (and nothing taken) when they do not fit.
  bool Take(size_t bytes);
  void Give(size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

// What a connection needs of the server that owns it.
class ConnectionOwner {
 public:
  // What a command is answered against: the catalog in service and the facts of the moment.
  struct Now {
    std::shared_ptr<const Catalog> catalog;
    ServerFacts facts;
  };
  virtual Now Current() const = 0;
  // Runs `search` on the search pool, off the event loops, as a scan of connection `id` in
  // `peer`'s share.
  virtual void Search(const std::string& peer, uint64_t id, std::function<void()> search) = 0;
  // One command was answered (its answer sent, or its sending failed).
  virtual void Answered() = 0;
  // The connection `id` is closed: the owner lets it go.
  virtual void Closed(uint64_t id, const std::string& address) = 0;

 protected:
  ~ConnectionOwner() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  // `settings`, `owner`, `budget` and `log` outlive the connection. `share` names the peer
  // whose share of the search pool its scans take.
  Connection(const ConnectionSettings& settings, ConnectionOwner& owner, AnswerBudget& budget,
             LogWriter& log, asio::ip::tcp::socket socket, uint64_t id, std::string address,
             std::string peer, std::string share);
  // Sends the banner, then reads the first command.
  void Start();
  // Sends `line` if the socket takes it at once, then closes.
  void Farewell(std::string_view line, const std::string& why);
  void Close(const std::string& why);
  // Shutting down: an idle connection says so and closes, a busy one once its answer is sent.
  void Drain();
  const std::string& address() const { return address_; }
  // The event loop the connection belongs to: every handler of its socket and timers runs on
  // that loop's one thread.
  const asio::ip::tcp::socket::executor_type& executor() const { return executor_; }

 private:
  // What the log says of an answer once it is sent.
  struct Sent {
    std::string summary;
    Clock::time_point started;
    bool close = false;  // the answer ends the connection (QUIT)
  };
  void ReadCommand();
  void OnLine(const asio::error_code& error, size_t length);
  void Deliver(Answer answer, Clock::time_point started);
  // While a search runs for this connection: a client that closes its end has gone, and the
  // connection closes, which stops the search.
  void WatchForHangUp();
  // Gives back what output_ took of the budget, and its memory.
  void ReleaseOutput();
  // Writes output_ under the command time limit, then reads the next command: the end of the
  // banner (`sent` empty) and of every answer.
  void WriteThenRead(std::optional<Sent> sent);

  const ConnectionSettings& settings_;
  ConnectionOwner& owner_;
  AnswerBudget& budget_;
  LogWriter& log_;
  asio::ip::tcp::socket socket_;
  const asio::ip::tcp::socket::executor_type executor_;
  uint64_t id_;
  std::string address_;
  std::string peer_;
  std::string share_;
  Session session_;
  std::string input_;
  std::string output_;
  size_t output_budget_ = 0;  // what output_ took of the budget
  std::stop_source stop_;     // asked to stop once the connection is closed: its search stops
  asio::steady_timer idle_timer_;
  asio::steady_timer command_timer_;
  bool busy_ = false;  // a command (or the banner) is being answered
  bool draining_ = false;
  bool closed_ = false;
  int64_t commands_ = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTD_CONNECTION_H_
