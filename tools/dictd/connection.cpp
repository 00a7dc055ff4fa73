/*
 * Runs one client connection of the DICT server as a chain of asynchronous steps, from the banner
 * through each command's read, answer and write until it closes. One command is in hand at a time:
 * the next read starts only after the answer is written, so the session, the output buffer and the
 * busy flag need no lock. Commands that need a scan are handed to the owner to run, and the answer
 * is posted back to the connection's executor. Every handler holds a shared reference and checks
 * the closed flag first, since closing does not unqueue handlers that are ready to run.
 */
#include "dictd/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace tolkar {
namespace {

using asio::ip::tcp;
using Clock = Connection::Clock;

// A timer is disarmed by moving its expiry to the end of time, so that a handler that was
// already queued when the timer was re-armed or disarmed can tell and do nothing.
void DisarmTimer(asio::steady_timer& timer) {
  timer.expires_at(Clock::time_point::max());
  timer.cancel();
}
bool TimerExpired(const asio::steady_timer& timer) { return timer.expiry() <= Clock::now(); }

}  // namespace

// Adds `bytes` to the shared count unless that passes the limit. With nothing outstanding any size
// is admitted, so an answer larger than the whole limit can still go out. With limit 100 and 60 in
// use, 40 is taken (60 > 60 is false) and 50 is refused (60 > 50).
bool AnswerBudget::Take(size_t bytes) {
  size_t used = used_.load(std::memory_order_relaxed);
  while (true) {
    // Testing `bytes > limit_` first keeps the unsigned subtraction from wrapping.
    if (used != 0 && (bytes > limit_ || used > limit_ - bytes)) return false;
    // A failed exchange reloads `used`, so the limit is tested again against the fresh count.
    if (used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed)) return true;
  }
}

Connection::Connection(const ConnectionSettings& settings, ConnectionOwner& owner,
                       AnswerBudget& budget, LogWriter& log, tcp::socket socket, uint64_t id,
                       std::string address, std::string peer, std::string share)
    : settings_(settings),
      owner_(owner),
      budget_(budget),
      log_(log),
      socket_(std::move(socket)),
      executor_(socket_.get_executor()),
      id_(id),
      address_(std::move(address)),
      peer_(std::move(peer)),
      share_(std::move(share)),
      session_(settings.session),
      idle_timer_(executor_),
      command_timer_(executor_) {
  // A new timer's expiry is the clock's epoch, which TimerExpired would take for a limit already
  // passed.
  DisarmTimer(idle_timer_);
  DisarmTimer(command_timer_);
}

// Needs a shared_ptr to own the connection already, as shared_from_this() does; the constructor
// therefore starts nothing.
void Connection::Start() {
  log_.Add(LogLevel::kConnections, "conn " + std::to_string(id_) + " open from " + peer_ +
                                       ", its scans in the share of " + share_);
  const std::string msg_id = "<" + std::to_string(getpid()) + "." + std::to_string(id_) + "." +
                             std::to_string(std::time(nullptr)) + "@" + settings_.host + ">";
  output_ = Session::Banner(settings_.host, msg_id);
  // Counts as busy while the banner is written, so Drain lets it finish instead of sending a
  // farewell into it.
  busy_ = true;
  command_timer_.expires_after(settings_.command_timeout);
  command_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && TimerExpired(self->command_timer_)) {
      self->Close("time limit sending the banner");
    }
  });
  WriteThenRead(std::nullopt);
}

void Connection::ReadCommand() {
  // Armed once per command line, not per byte: a client that sends a line piecemeal must still
  // finish it within this time.
  idle_timer_.expires_after(settings_.idle_timeout);
  idle_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && !self->busy_ && TimerExpired(self->idle_timer_)) {
      self->Farewell("420 Server temporarily unavailable: idle too long", "idle time limit");
    }
  });
  asio::async_read_until(socket_, asio::dynamic_buffer(input_, settings_.max_line), '\n',
                         [self = shared_from_this()](const asio::error_code& error, size_t length) {
                           self->OnLine(error, length);
                         });
}

void Connection::OnLine(const asio::error_code& error, size_t length) {
  if (closed_) return;
  DisarmTimer(idle_timer_);
  // asio reports not_found when `input_` has reached `max_line` bytes without a '\n', so the limit
  // includes the line end.
  if (error == asio::error::not_found) {
    return Farewell("500 Syntax error, line too long",
                    "line over " + std::to_string(settings_.max_line) + " bytes");
  }
  if (error) {
    return Close(error == asio::error::eof ? "client closed" : "read failed: " + error.message());
  }
  // `length` runs through the '\n'; bytes after it belong to commands sent ahead and stay in
  // `input_` for the next read.
  std::string line = input_.substr(0, length);
  input_.erase(0, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  busy_ = true;
  const auto started = Clock::now();
  // Runs until the answer is written, so it bounds the search and also a client that is slow to
  // read.
  command_timer_.expires_after(settings_.command_timeout);
  command_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && self->busy_ && TimerExpired(self->command_timer_)) {
      self->Close("time limit of a command");
    }
  });
  // Taken once, so the choice below and the answer itself use the same catalog even if a reload
  // comes between.
  ConnectionOwner::Now now = owner_.Current();
  if (!Session::NeedsScan(line, *now.catalog)) {
    // A look-up in the sorted headwords or no look-up at all: answered here at once.
    return Deliver(session_.Handle(line, *now.catalog, now.facts), started);
  }
  if (input_.empty()) WatchForHangUp();
  owner_.Search(
      share_, id_,
      [self = shared_from_this(), line = std::move(line), now = std::move(now), started,
       stop = stop_.get_token(), work = asio::make_work_guard(executor_)]() mutable {
        // The connection's last reference must not be dropped here: its socket belongs to its
        // event loop's thread, where every way out of this search hands it back.
        const auto executor = self->executor_;
        // The connection may have closed while the search waited its turn; the scan is then
        // skipped.
        if (stop.stop_requested()) {
          self->log_.Add(LogLevel::kCommands, "conn " + std::to_string(self->id_) +
                                                  " search dropped: the connection closed");
          asio::post(executor, [self = std::move(self)] {});
          return;
        }
        Answer answer = self->session_.Handle(line, *now.catalog, now.facts, stop);
        if (stop.stop_requested()) {
          self->log_.Add(LogLevel::kCommands, "conn " + std::to_string(self->id_) +
                                                  " search stopped: the connection closed");
        }
        asio::post(executor, [self = std::move(self), answer = std::move(answer),
                              started]() mutable { self->Deliver(std::move(answer), started); });
      });
}

void Connection::WatchForHangUp() {
  socket_.async_wait(
      tcp::socket::wait_read, [self = shared_from_this()](const asio::error_code& error) {
        if (error || self->closed_ || !self->busy_) return;
        // Readable while a command is being answered: either the next command came early (then it
        // stays unread for its turn and the watch ends) or the client closed its end.
        char byte = 0;
        // MSG_PEEK leaves the byte for the next read, and MSG_DONTWAIT keeps the event loop from
        // blocking.
        const ssize_t n = recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return self->Close("client closed during a search");
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return self->Close("client gone during a search");
        }
      });
}

void Connection::Deliver(Answer answer, Clock::time_point started) {
  if (closed_) return;
  ++commands_;
  bool taken = budget_.Take(answer.wire.size());
  // A refusal replaces the large answer with a short line and keeps the connection open; the
  // command still counts in `commands_`.
  if (!taken) {
    answer = Answer{"420 Server temporarily unavailable: too many answers waiting to be read\r\n",
                    false, answer.summary + ", refused: the answers waiting are over the budget"};
    taken = budget_.Take(answer.wire.size());
  }
  output_ = std::move(answer.wire);
  // The short line is sent even when the budget refuses it too; recording 0 then keeps
  // ReleaseOutput from giving back what was never taken.
  output_budget_ = taken ? output_.size() : 0;
  WriteThenRead(Sent{std::move(answer.summary), started, answer.close});
}

// Swapping with an empty string frees the memory, which clear() need not do. Zeroing the count
// makes a second call harmless.
void Connection::ReleaseOutput() {
  if (output_budget_ > 0) budget_.Give(output_budget_);
  output_budget_ = 0;
  std::string().swap(output_);
}

// `output_` must stay unchanged until the write's handler runs. `sent` is empty for the banner,
// which is neither reported to the owner nor logged as a command.
void Connection::WriteThenRead(std::optional<Sent> sent) {
  asio::async_write(
      socket_, asio::buffer(output_),
      [self = shared_from_this(), sent = std::move(sent)](const asio::error_code& error,
                                                          size_t bytes) {
        if (self->closed_) return;
        DisarmTimer(self->command_timer_);
        self->busy_ = false;
        self->ReleaseOutput();
        if (sent) {
          self->owner_.Answered();
          if (self->log_.Logs(LogLevel::kCommands)) {
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent->started)
                    .count();
            // The time is cut, not rounded, to tenths: 12345 microseconds give 12 and 345 / 100 =
            // 3, logged as "12.3 ms".
            self->log_.Add(LogLevel::kCommands,
                           "conn " + std::to_string(self->id_) + " " + sent->summary + ", " +
                               std::to_string(bytes) + " bytes, " + std::to_string(micros / 1000) +
                               "." + std::to_string(micros % 1000 / 100) + " ms");
          }
        }
        if (error) return self->Close("write failed: " + error.message());
        if (sent && sent->close) return self->Close("quit");
        // Drain came while this answer was under way; the client has it in full before the close.
        if (self->draining_) return self->Close("server stopping");
        self->ReadCommand();
      });
}

// Bypasses `output_`, so call it only when no write is under way; its callers run while the
// connection is not busy.
void Connection::Farewell(std::string_view line, const std::string& why) {
  if (closed_) return;
  const std::string out = std::string(line) + "\r\n";
  asio::error_code ignored;
  socket_.send(asio::buffer(out), 0, ignored);  // non-blocking: what fits, if anything
  Close(why);
}

void Connection::Drain() {
  draining_ = true;
  if (!busy_) Farewell("421 Server shutting down at operator request", "server stopping");
}

// Only the first call acts, so the owner hears of the close once. The stop request reaches a
// search still queued or running, whose late answer Deliver then drops.
void Connection::Close(const std::string& why) {
  if (closed_) return;
  closed_ = true;
  stop_.request_stop();
  asio::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  DisarmTimer(idle_timer_);
  DisarmTimer(command_timer_);
  ReleaseOutput();
  log_.Add(LogLevel::kConnections, "conn " + std::to_string(id_) + " closed after " +
                                       std::to_string(commands_) + " commands: " + why);
  owner_.Closed(id_, address_);
}

}  // namespace tolkar
