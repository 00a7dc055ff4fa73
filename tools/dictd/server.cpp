#include "dictd/server.h"

#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace tolkar {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The log: lines are queued by any thread and written by one thread of their own, in batches,
// so that a busy server does not wait for standard error on every command. Lines keep their
// order; everything queued is written before the program ends.
class LogWriter {
 public:
  LogWriter() : thread_([this] { Run(); }) {}
  ~LogWriter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  // The writer wakes every 20 ms, or at once when much is waiting.
  void Add(const std::string& line) {
    bool full = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      pending_ += "tolkar-dictd: ";
      pending_ += line;
      pending_ += '\n';
      full = pending_.size() >= 64 * 1024;
    }
    if (full) ready_.notify_one();
  }

 private:
  void Run() {
    std::string batch;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      ready_.wait_for(lock, std::chrono::milliseconds(20),
                      [this] { return done_ || pending_.size() >= 64 * 1024; });
      if (pending_.empty()) {
        if (done_) return;
        continue;
      }
      batch.swap(pending_);
      lock.unlock();
      std::fwrite(batch.data(), 1, batch.size(), stderr);
      std::fflush(stderr);
      batch.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::string pending_;
  bool done_ = false;
  std::thread thread_;
};

LogWriter* log_writer = nullptr;

void Log(const std::string& line) {
  if (log_writer != nullptr) {
    log_writer->Add(line);
  } else {
    const std::string out = "tolkar-dictd: " + line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// A timer that is "off" when its expiry lies at the end of time, so a handler that was already
// queued when the timer was re-armed or stopped can tell and do nothing.
void Stop(asio::steady_timer& timer) { timer.expires_at(Clock::time_point::max()); }
bool Due(const asio::steady_timer& timer) { return timer.expiry() <= Clock::now(); }

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket, uint64_t id, std::string address,
             std::string peer);
  void Start();
  // Sends `line` if the socket takes it at once, then closes.
  void Farewell(std::string_view line, const std::string& why);
  void Close(const std::string& why);
  // Shutting down: an idle connection says so and closes, a busy one once its answer is sent.
  void Drain();
  const std::string& address() const { return address_; }
  // The event loop the connection belongs to: every handler of its socket and timers runs on
  // that loop's one thread.
  const tcp::socket::executor_type& executor() const { return executor_; }

 private:
  void ReadCommand();
  void OnLine(const asio::error_code& error, size_t length);
  void Deliver(Answer answer, Clock::time_point started);

  Server& server_;
  tcp::socket socket_;
  const tcp::socket::executor_type executor_;
  uint64_t id_;
  std::string address_;
  std::string peer_;
  Session session_;
  std::string input_;
  std::string output_;
  asio::steady_timer idle_timer_;
  asio::steady_timer command_timer_;
  bool busy_ = false;
  bool draining_ = false;
  bool closed_ = false;
  int64_t commands_ = 0;
};

class Server {
 public:
  Server(const ServerOptions& options, Catalog catalog)
      : options_(options),
        pool_(options.threads == 0 ? 1 : options.threads),
        loops_(MakeLoops(options.threads)),
        control_(loops_[0]->get_executor()),
        acceptor_(control_),
        retry_timer_(control_),
        signals_(control_, SIGTERM, SIGINT, SIGHUP),
        catalog_(std::make_shared<const Catalog>(std::move(catalog))),
        host_(HostName()),
        started_(Clock::now()) {}

  int Run() {
    asio::error_code error;
    const auto address = asio::ip::make_address(options_.address, error);
    if (error) {
      Log("cannot listen on " + options_.address + ": " + error.message());
      return 1;
    }
    const tcp::endpoint endpoint(address, options_.port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      Log("cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
          error.message());
      return 1;
    }
    const uint16_t port = acceptor_.local_endpoint().port();
    if (!options_.port_file.empty()) {
      std::ofstream(options_.port_file) << port << '\n';
    }
    Log("listening on " + options_.address + ":" + std::to_string(port) + ", " +
        std::to_string(catalog_->size()) + " databases, " + std::to_string(options_.threads) +
        " search threads");
    WaitForSignal();
    Accept();
    // One event loop per thread, as many as the search pool has; each connection stays on the
    // loop it was accepted into, so its handlers never run two at a time. The first loop also
    // has the listening socket and the signals.
    for (auto& loop : loops_) running_.push_back(asio::make_work_guard(*loop));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < loops_.size(); ++i) {
      threads.emplace_back([loop = loops_[i].get()] { loop->run(); });
    }
    loops_[0]->run();
    for (std::thread& t : threads) t.join();
    pool_.join();
    Log("stopped");
    return 0;
  }

  asio::thread_pool& pool() { return pool_; }
  const ServerOptions& options() const { return options_; }
  std::shared_ptr<const Catalog> catalog() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return catalog_;
  }

  ServerFacts Facts() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ServerFacts{
        .host = host_,
        .uptime_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count(),
        .open_connections = static_cast<int64_t>(connections_.size()),
        .commands_answered = commands_answered_};
  }
  const std::string& host() const { return host_; }
  void CountAnswer() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++commands_answered_;
  }

  void Forget(uint64_t id, const std::string& address) {
    const std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(id);
    auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
  }

 private:
  void Accept() {
    asio::io_context& loop = *loops_[next_loop_++ % loops_.size()];
    acceptor_.async_accept(loop, [this](const asio::error_code& error, tcp::socket socket) {
      if (stopping_) return;
      if (error) {
        // Out of descriptors, say: wait a little instead of spinning on the same error.
        Log("accept failed: " + error.message());
        retry_timer_.expires_after(std::chrono::milliseconds(100));
        retry_timer_.async_wait([this](const asio::error_code& e) {
          if (!e && !stopping_) Accept();
        });
        return;
      }
      Admit(std::move(socket));
      Accept();
    });
  }

  void Admit(tcp::socket socket) {
    asio::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) return;  // gone already
    const std::string address = remote.address().to_string();
    const std::string peer = address + ":" + std::to_string(remote.port());
    const uint64_t id = ++last_id_;
    socket.non_blocking(true, error);
    socket.set_option(tcp::no_delay(true), error);
    auto connection = std::make_shared<Connection>(*this, std::move(socket), id, address, peer);
    bool over_total = false;
    bool over_address = false;
    {
      // Connections on the other loops leave these maps (Forget) while this one is admitted.
      const std::lock_guard<std::mutex> lock(mutex_);
      size_t& from_address = per_address_[address];
      over_total = connections_.size() >= options_.max_connections;
      over_address = from_address >= options_.max_per_address;
      ++from_address;
      connections_.emplace(id, connection);
    }
    if (over_total || over_address) {
      connection->Farewell("420 Server temporarily unavailable",
                           over_total ? "refused: too many connections"
                                      : "refused: too many connections from " + address);
      return;
    }
    asio::dispatch(connection->executor(), [connection] { connection->Start(); });
  }

  void WaitForSignal() {
    signals_.async_wait([this](const asio::error_code& error, int signal) {
      if (error) return;
      if (signal == SIGHUP) {
        Reload();
        WaitForSignal();
        return;
      }
      Log(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
          ": finishing the open answers");
      stopping_ = true;
      asio::error_code ignored;
      acceptor_.close(ignored);
      retry_timer_.cancel();
      signals_.cancel(ignored);
      // Drain may close a connection, which leaves the map: walk a copy.
      std::vector<std::shared_ptr<Connection>> open;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, connection] : connections_) open.push_back(connection);
      }
      for (auto& connection : open) {
        asio::dispatch(connection->executor(), [connection] { connection->Drain(); });
      }
      // Each loop ends once its last connection is closed.
      running_.clear();
    });
  }

  void Reload() {
    if (reloading_) {
      Log("SIGHUP: a reload is already running");
      return;
    }
    reloading_ = true;
    Log("SIGHUP: reloading the dictionaries");
    asio::post(pool_, [this, old = catalog(), work = asio::make_work_guard(control_)] {
      auto fresh = std::make_shared<const Catalog>(ReloadCatalog(options_.databases, *old, Log));
      asio::post(signals_.get_executor(), [this, fresh = std::move(fresh)]() mutable {
        const size_t count = fresh->size();
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          catalog_ = std::move(fresh);
        }
        reloading_ = false;
        Log("reloaded: " + std::to_string(count) + " databases");
      });
    });
  }

  ServerOptions options_;
  static std::vector<std::unique_ptr<asio::io_context>> MakeLoops(size_t count) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (size_t i = 0; i < (count == 0 ? 1 : count); ++i) {
      loops.push_back(std::make_unique<asio::io_context>(1));  // run by one thread
    }
    return loops;
  }

  asio::thread_pool pool_;
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> running_;
  size_t next_loop_ = 0;
  asio::io_context::executor_type control_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  asio::signal_set signals_;
  mutable std::mutex mutex_;  // guards what follows, which every loop reads
  std::shared_ptr<const Catalog> catalog_;
  std::string host_;
  Clock::time_point started_;
  std::unordered_map<uint64_t, std::shared_ptr<Connection>> connections_;
  std::map<std::string, size_t> per_address_;
  uint64_t last_id_ = 0;
  int64_t commands_answered_ = 0;
  std::atomic<bool> stopping_{false};
  bool reloading_ = false;  // on the first loop only
};

Connection::Connection(Server& server, tcp::socket socket, uint64_t id, std::string address,
                       std::string peer)
    : server_(server),
      socket_(std::move(socket)),
      executor_(socket_.get_executor()),
      id_(id),
      address_(std::move(address)),
      peer_(std::move(peer)),
      session_(server.options().session),
      idle_timer_(executor_),
      command_timer_(executor_) {
  Stop(idle_timer_);
  Stop(command_timer_);
}

void Connection::Start() {
  Log("conn " + std::to_string(id_) + " open from " + peer_);
  const std::string msg_id = "<" + std::to_string(getpid()) + "." + std::to_string(id_) + "." +
                             std::to_string(std::time(nullptr)) + "@" + server_.host() + ">";
  output_ = Session::Banner(server_.host(), msg_id);
  busy_ = true;
  command_timer_.expires_after(server_.options().command_timeout);
  command_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && Due(self->command_timer_)) self->Close("time limit sending the banner");
  });
  asio::async_write(socket_, asio::buffer(output_),
                    [self = shared_from_this()](const asio::error_code& error, size_t) {
                      if (self->closed_) return;
                      Stop(self->command_timer_);
                      self->command_timer_.cancel();
                      self->busy_ = false;
                      if (error) return self->Close("write failed: " + error.message());
                      if (self->draining_) return self->Close("server stopping");
                      self->ReadCommand();
                    });
}

void Connection::ReadCommand() {
  idle_timer_.expires_after(server_.options().idle_timeout);
  idle_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && !self->busy_ && Due(self->idle_timer_)) {
      self->Farewell("420 Server temporarily unavailable: idle too long", "idle time limit");
    }
  });
  asio::async_read_until(socket_, asio::dynamic_buffer(input_, server_.options().max_line), '\n',
                         [self = shared_from_this()](const asio::error_code& error, size_t length) {
                           self->OnLine(error, length);
                         });
}

void Connection::OnLine(const asio::error_code& error, size_t length) {
  if (closed_) return;
  Stop(idle_timer_);
  idle_timer_.cancel();
  if (error == asio::error::not_found) {
    return Farewell("500 Syntax error, line too long",
                    "line over " + std::to_string(server_.options().max_line) + " bytes");
  }
  if (error) {
    return Close(error == asio::error::eof ? "client closed" : "read failed: " + error.message());
  }
  std::string line = input_.substr(0, length);
  input_.erase(0, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

  busy_ = true;
  const auto started = Clock::now();
  command_timer_.expires_after(server_.options().command_timeout);
  command_timer_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (!self->closed_ && self->busy_ && Due(self->command_timer_)) {
      self->Close("time limit of a command");
    }
  });
  if (!Session::NeedsScan(line)) {
    // A look-up in the sorted headwords or no look-up at all: answered here at once.
    Answer answer = session_.Handle(line, *server_.catalog(), server_.Facts());
    return Deliver(std::move(answer), started);
  }
  asio::post(server_.pool(), [self = shared_from_this(), line = std::move(line),
                              catalog = server_.catalog(), facts = server_.Facts(), started,
                              work = asio::make_work_guard(executor_)]() mutable {
    Answer answer = self->session_.Handle(line, *catalog, facts);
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
  const bool close = answer.close;
  const std::string summary = std::move(answer.summary);
  asio::async_write(
      socket_, asio::buffer(output_),
      [self = shared_from_this(), close, summary, started](const asio::error_code& error,
                                                           size_t bytes) {
        if (self->closed_) return;
        Stop(self->command_timer_);
        self->command_timer_.cancel();
        self->busy_ = false;
        self->server_.CountAnswer();
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        Log("conn " + std::to_string(self->id_) + " " + summary + ", " + std::to_string(bytes) +
            " bytes, " + std::to_string(micros / 1000) + "." + std::to_string(micros % 1000 / 100) +
            " ms");
        if (error) return self->Close("write failed: " + error.message());
        if (close) return self->Close("quit");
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
  Stop(idle_timer_);
  Stop(command_timer_);
  idle_timer_.cancel();
  command_timer_.cancel();
  Log("conn " + std::to_string(id_) + " closed after " + std::to_string(commands_) +
      " commands: " + why);
  server_.Forget(id_, address_);
}

}  // namespace

int RunServer(const ServerOptions& options, Catalog catalog) {
  int status = 0;
  {
    LogWriter writer;
    log_writer = &writer;
    {
      Server server(options, std::move(catalog));
      status = server.Run();
    }
    log_writer = nullptr;
  }
  return status;
}

}  // namespace tolkar
