#include "dictd/server.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "dictd/connection.h"
#include "dictd/scan_pool.h"

namespace tolkar {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

ConnectionSettings SettingsOf(const ServerOptions& options) {
  asio::error_code error;
  std::string host = asio::ip::host_name(error);
  if (error || host.empty()) host = "localhost";
  return ConnectionSettings{.host = std::move(host),
                            .max_line = options.max_line,
                            .idle_timeout = options.idle_timeout,
                            .command_timeout = options.command_timeout,
                            .session = options.session};
}

// The user owning the client's end of the loopback connection `client` -> `server` (as the
// server sees it), asked of the kernel's socket table (sock_diag); nullopt when it cannot tell.
std::optional<uint32_t> LocalUserOf(const tcp::endpoint& client, const tcp::endpoint& server) {
  asio::ip::address from = client.address();
  asio::ip::address to = server.address();
  // A v4 client of a v6 socket is an IPv4 socket at its end.
  auto plain = [](const asio::ip::address& a) {
    return a.is_v6() && a.to_v6().is_v4_mapped()
               ? asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()))
               : a;
  };
  from = plain(from);
  to = plain(to);
  if (from.is_v4() != to.is_v4()) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = from.is_v4() ? AF_INET : AF_INET6;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The client's socket: its source is our peer, its destination our end.
  message.request.id.idiag_sport = htons(client.port());
  message.request.id.idiag_dport = htons(server.port());
  if (from.is_v4()) {
    const auto a = from.to_v4().to_bytes();
    const auto b = to.to_v4().to_bytes();
    std::memcpy(message.request.id.idiag_src, a.data(), a.size());
    std::memcpy(message.request.id.idiag_dst, b.data(), b.size());
  } else {
    const auto a = from.to_v6().to_bytes();
    const auto b = to.to_v6().to_bytes();
    std::memcpy(message.request.id.idiag_src, a.data(), a.size());
    std::memcpy(message.request.id.idiag_dst, b.data(), b.size());
  }
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  timeval limit{0, 100'000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::optional<uint32_t> user;
  alignas(nlmsghdr) char reply[8192];
  if (send(fd, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message)) {
    const ssize_t n = recv(fd, reply, sizeof reply, 0);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) &&
        header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      user = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
    }
  }
  close(fd);
  return user;
}

class Server final : public ConnectionOwner {
 public:
  Server(const ServerOptions& options, Catalog catalog, LogWriter& log)
      : options_(options),
        settings_(SettingsOf(options)),
        log_(log),
        budget_(options.max_buffered),
        started_(Clock::now()),
        pool_(options.threads == 0 ? 1 : options.threads,
              ScanPool::PerPeerLimit(options.threads == 0 ? 1 : options.threads)),
        loops_(MakeLoops(options.threads)),
        control_(loops_[0]->get_executor()),
        acceptor_(control_),
        retry_timer_(control_),
        signals_(control_, SIGTERM, SIGINT, SIGHUP),
        catalog_(std::make_shared<const Catalog>(std::move(catalog))) {}

  int Run() {
    const std::optional<tcp::endpoint> endpoint = Resolve();
    if (!endpoint) return 1;
    asio::error_code error;
    acceptor_.open(endpoint->protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(*endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      log_.Add(LogLevel::kErrors, "cannot listen on " + options_.address + ":" +
                                      std::to_string(options_.port) + ": " + error.message());
      return 1;
    }
    const uint16_t port = acceptor_.local_endpoint().port();
    if (!options_.port_file.empty() && !WritePortFile(port)) return 1;
    const std::string where = endpoint->address().to_string() == options_.address
                                  ? options_.address
                                  : options_.address + " (" + endpoint->address().to_string() + ")";
    log_.Add(LogLevel::kErrors, "listening on " + where + ":" + std::to_string(port) + ", " +
                                    std::to_string(Current().catalog->size()) + " databases, " +
                                    std::to_string(options_.threads) + " search threads");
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
    pool_.Join();
    reloader_.join();
    log_.Add(LogLevel::kErrors, "stopped");
    return 0;
  }

  // ConnectionOwner:
  Now Current() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return Now{
        .catalog = catalog_,
        .facts = ServerFacts{
            .host = settings_.host,
            .uptime_seconds =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started_).count(),
            .open_connections = static_cast<int64_t>(connections_.size()),
            .commands_answered = commands_answered_}};
  }
  void Search(const std::string& peer, uint64_t id, std::function<void()> search) override {
    pool_.Submit(peer, id, std::move(search));
  }
  void Answered() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++commands_answered_;
  }
  void Closed(uint64_t id, const std::string& address) override {
    pool_.Forget(id);
    const std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(id);
    auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
  }

 private:
  static std::vector<std::unique_ptr<asio::io_context>> MakeLoops(size_t count) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (size_t i = 0; i < (count == 0 ? 1 : count); ++i) {
      loops.push_back(std::make_unique<asio::io_context>(1));  // run by one thread
    }
    return loops;
  }

  void Accept() {
    asio::io_context& loop = *loops_[next_loop_++ % loops_.size()];
    acceptor_.async_accept(loop, [this](const asio::error_code& error, tcp::socket socket) {
      if (stopping_) return;
      if (error) {
        // Out of descriptors, say: wait a little instead of spinning on the same error.
        log_.Add(LogLevel::kErrors, "accept failed: " + error.message());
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
    // Every local client is a loopback address: counted per address, one program could lock
    // out every other local user. Loopback peers have the total limit only, and share the
    // search pool by their user.
    const bool counted = !IsLoopback(remote.address());
    std::string share = "address " + address;
    if (!counted) {
      const tcp::endpoint local = socket.local_endpoint(error);
      const std::optional<uint32_t> user = error ? std::nullopt : LocalUserOf(remote, local);
      share = user ? "local user " + std::to_string(*user) : "connection " + std::to_string(id);
    }
    auto connection = std::make_shared<Connection>(settings_, *this, budget_, log_,
                                                   std::move(socket), id, address, peer, share);
    bool over_total = false;
    bool over_address = false;
    {
      // Connections on the other loops leave these maps (Closed) while this one is admitted.
      const std::lock_guard<std::mutex> lock(mutex_);
      over_total = connections_.size() >= options_.max_connections;
      if (counted) {
        size_t& from_address = per_address_[address];
        over_address = from_address >= options_.max_per_address;
        ++from_address;
      }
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
      log_.Add(LogLevel::kErrors, std::string("stopping on ") +
                                      (signal == SIGINT ? "SIGINT" : "SIGTERM") +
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

  // On the first loop. A SIGHUP during a reload asks for one more once it is done (any number
  // of them, one more): the files may have changed after the running reload read them.
  void Reload() {
    if (reloading_) {
      if (!reload_again_) {
        log_.Add(LogLevel::kErrors, "SIGHUP during a reload: one more reload follows it");
      } else {
        log_.Add(LogLevel::kCommands, "SIGHUP during a reload: one more reload follows already");
      }
      reload_again_ = true;
      return;
    }
    reloading_ = true;
    log_.Add(LogLevel::kErrors, "SIGHUP: reloading the dictionaries");
    // On a thread of its own: the searches wait for no reload, nor a reload for them.
    asio::post(reloader_, [this, old = Current().catalog, work = asio::make_work_guard(control_)] {
      const LoadHint hint{options_.make_program, {}};
      LoadedCatalog loaded = LoadCatalog(
          options_.databases, *old,
          [this](const std::string& line) { log_.Add(LogLevel::kErrors, line); },
          options_.make_program.empty() ? nullptr : &hint);
      const std::string outcome = ReloadOutcome(loaded);
      auto fresh = std::make_shared<const Catalog>(std::move(loaded.catalog));
      asio::post(control_, [this, fresh = std::move(fresh), outcome]() mutable {
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          catalog_ = std::move(fresh);
        }
        reloading_ = false;
        log_.Add(LogLevel::kErrors, outcome);
        if (reload_again_ && !stopping_) {
          reload_again_ = false;
          Reload();
        }
      });
    });
  }

  // The log line that ends a reload: how many databases came anew from their files, and which
  // kept the copy in service because theirs did not load.
  static std::string ReloadOutcome(const LoadedCatalog& loaded) {
    const size_t total = loaded.catalog.size();
    if (loaded.kept.empty()) return "reloaded: " + std::to_string(total) + " databases";
    std::string names;
    for (const std::string& name : loaded.kept) names += (names.empty() ? "" : ", ") + name;
    if (loaded.kept.size() == total) {
      return "reload refused: no file loaded, the databases in service stay as they were (" +
             names + ")";
    }
    return "reload refused for " + std::to_string(loaded.kept.size()) + " of " +
           std::to_string(total) + " databases, whose loaded copies stay (" + names + "); " +
           std::to_string(total - loaded.kept.size()) + " reloaded";
  }

  // The endpoint of --listen: an address as it is, a host name resolved (its first IPv4
  // address, else its first). Logs why when there is none.
  std::optional<tcp::endpoint> Resolve() {
    asio::error_code error;
    const auto address = asio::ip::make_address(options_.address, error);
    if (!error) return tcp::endpoint(address, options_.port);
    tcp::resolver resolver(control_);
    const auto results = resolver.resolve(options_.address, std::to_string(options_.port),
                                          tcp::resolver::numeric_service, error);
    if (error || results.empty()) {
      log_.Add(LogLevel::kErrors,
               "cannot listen on " + options_.address + ": " +
                   (error ? error.message() : std::string("the name has no address")));
      return std::nullopt;
    }
    for (const auto& result : results) {
      if (result.endpoint().address().is_v4()) return result.endpoint();
    }
    return results.begin()->endpoint();
  }

  bool WritePortFile(uint16_t port) {
    std::FILE* file = std::fopen(options_.port_file.c_str(), "w");
    const std::string text = std::to_string(port) + "\n";
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
      log_.Add(LogLevel::kErrors,
               "cannot write the port into " + options_.port_file + ": " + std::strerror(errno));
    }
    return written;
  }

  static bool IsLoopback(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
      return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    }
    return address.is_loopback();
  }

  const ServerOptions options_;
  const ConnectionSettings settings_;  // every connection's, and the host name of the banner
  LogWriter& log_;
  AnswerBudget budget_;
  const Clock::time_point started_;
  ScanPool pool_;                  // the searches
  asio::thread_pool reloader_{1};  // the reloads
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> running_;
  asio::io_context::executor_type control_;  // the first loop: accepting, signals, reloads
  tcp::acceptor acceptor_;
  asio::steady_timer retry_timer_;
  asio::signal_set signals_;
  // On the first loop only:
  size_t next_loop_ = 0;
  uint64_t last_id_ = 0;
  bool reloading_ = false;
  bool reload_again_ = false;  // a SIGHUP came during the running reload

  // Guards the catalog in service (replaced by a reload, read by every command), the open
  // connections and the count of those from each address that is not loopback (admitted on
  // the first loop, let go on any), and the count of answered commands.
  mutable std::mutex mutex_;
  std::shared_ptr<const Catalog> catalog_;
  std::unordered_map<uint64_t, std::shared_ptr<Connection>> connections_;
  std::map<std::string, size_t> per_address_;
  int64_t commands_answered_ = 0;

  std::atomic<bool> stopping_{false};
};

}  // namespace

int RunServer(const ServerOptions& options, Catalog catalog, LogWriter& log) {
  Server server(options, std::move(catalog), log);
  return server.Run();
}

}  // namespace tolkar
