#include "dictd/connection.h"

#include <unistd.h>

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

Connection::Connection(const ConnectionSettings& settings, ConnectionOwner& owner, LogWriter& log,
                       tcp::socket socket, uint64_t id, std::string address, std::string peer)
    : settings_(settings),
      owner_(owner),
      log_(log),
      socket_(std::move(socket)),
      executor_(socket_.get_executor()),
      id_(id),
      address_(std::move(address)),
      peer_(std::move(peer)),
      session_(settings.session),
      idle_timer_(executor_),
      command_timer_(executor_) {
  DisarmTimer(idle_timer_);
  DisarmTimer(command_timer_);
}

void Connection::Start() {
  log_.Add("conn " + std::to_string(id_) + " open from " + peer_);
  const std::string msg_id = "<" + std::to_string(getpid()) + "." + std::to_string(id_) + "." +
                             std::to_string(std::time(nullptr)) + "@" + settings_.host + ">";
  output_ = Session::Banner(settings_.host, msg_id);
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
  if (error == asio::error::not_found) {
    return Farewell("500 Syntax error, line too long",
                    "line over " + std::to_string(settings_.max_line) + " bytes");
  }
  if (error) {
    return Close(error == asio::error::eof ? "client closed" : "read failed: " + error.message());
  }
  std::string line = input_.substr(0, length);
  input_.erase(0, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  busy_ = true;
  const auto started = Clock::now();
  command_timer_.expires_after(settings_.command_timeout);
  command_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && self->busy_ && TimerExpired(self->command_timer_)) {
      self->Close("time limit of a command");
    }
  });
  ConnectionOwner::Now now = owner_.Current();
  if (!Session::NeedsScan(line)) {
    // A look-up in the sorted headwords or no look-up at all: answered here at once.
    return Deliver(session_.Handle(line, *now.catalog, now.facts), started);
  }
  owner_.Search([self = shared_from_this(), line = std::move(line), now = std::move(now), started,
                 work = asio::make_work_guard(executor_)]() mutable {
    Answer answer = self->session_.Handle(line, *now.catalog, now.facts);
    // The connection's last reference must not be dropped here: its socket belongs to its
    // event loop's thread.
    const auto executor = self->executor_;
    asio::post(executor, [self = std::move(self), answer = std::move(answer), started]() mutable {
      self->Deliver(std::move(answer), started);
    });
  });
}

void Connection::Deliver(Answer answer, Clock::time_point started) {
  if (closed_) return;
  ++commands_;
  output_ = std::move(answer.wire);
  WriteThenRead(Sent{std::move(answer.summary), started, answer.close});
}

void Connection::WriteThenRead(std::optional<Sent> sent) {
  asio::async_write(
      socket_, asio::buffer(output_),
      [self = shared_from_this(), sent = std::move(sent)](const asio::error_code& error,
                                                          size_t bytes) {
        if (self->closed_) return;
        DisarmTimer(self->command_timer_);
        self->busy_ = false;
        if (sent) {
          self->owner_.Answered();
          const auto micros =
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent->started)
                  .count();
          self->log_.Add("conn " + std::to_string(self->id_) + " " + sent->summary + ", " +
                         std::to_string(bytes) + " bytes, " + std::to_string(micros / 1000) + "." +
                         std::to_string(micros % 1000 / 100) + " ms");
        }
        if (error) return self->Close("write failed: " + error.message());
        if (sent && sent->close) return self->Close("quit");
        if (self->draining_) return self->Close("server stopping");
        self->ReadCommand();
      });
}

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

void Connection::Close(const std::string& why) {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  DisarmTimer(idle_timer_);
  DisarmTimer(command_timer_);
  log_.Add("conn " + std::to_string(id_) + " closed after " + std::to_string(commands_) +
           " commands: " + why);
  owner_.Closed(id_, address_);
}

}  // namespace tolkar
