#include "ui/wayland_clipboard.h"

#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tolkar {
namespace {

// The two protocols have the same requests and events in the same order; the watch drives
// either through these numbers, with the interfaces of the one the compositor offers.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE ==
              ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);
constexpr uint32_t kGetDataDevice = ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE;
constexpr uint32_t kManagerDestroy = ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY;
constexpr uint32_t kDeviceDestroy = ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY;
constexpr uint32_t kOfferReceive = ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE;
constexpr uint32_t kOfferDestroy = ZWLR_DATA_CONTROL_OFFER_V1_DESTROY;

// One of the two protocols: its interfaces and the newest version the watch knows.
struct Protocol {
  const wl_interface* manager;
  const wl_interface* device;
  uint32_t version;
};
constexpr Protocol kExt{&ext_data_control_manager_v1_interface,
                        &ext_data_control_device_v1_interface, 1};
constexpr Protocol kWlr{&zwlr_data_control_manager_v1_interface,
                        &zwlr_data_control_device_v1_interface, 2};

// The events of a device and of an offer, for either protocol (the arguments are proxies).
struct DeviceListener {
  void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
  void (*finished)(void* data, wl_proxy* device);
  void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct OfferListener {
  void (*offer)(void* data, wl_proxy* offer, const char* mime_type);
};

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

SelectionOffers::Id IdOf(wl_proxy* offer) { return reinterpret_cast<SelectionOffers::Id>(offer); }
// The id is the proxy's own address, handed back: the cast names the object it came from.
wl_proxy* ProxyOf(SelectionOffers::Id offer) {
  return reinterpret_cast<wl_proxy*>(offer);  // NOLINT(performance-no-int-to-ptr)
}

void DestroyOffer(SelectionOffers::Id offer) {
  wl_proxy* proxy = ProxyOf(offer);
  wl_proxy_marshal_flags(proxy, kOfferDestroy, nullptr, wl_proxy_get_version(proxy),
                         WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace

// The open connection: the compositor's globals, the device, the offers and the read under way.
struct WaylandClipboard::Connection {
  WaylandClipboard* owner;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_callback* listed = nullptr;  // answers once the registry has told every global
  wl_seat* seat = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* device = nullptr;
  // Globals seen in the registry: the first seat, and each protocol's manager.
  uint32_t seat_name = 0;
  uint32_t ext_name = 0;
  uint32_t wlr_name = 0;
  uint32_t wlr_version = 0;
  SelectionOffers offers;
  QSocketNotifier* readable = nullptr;
  QSocketNotifier* writable = nullptr;  // only while the socket takes no more requests
  // Set by an event that ends the connection; acted on once the dispatch has returned.
  bool close_after_dispatch = false;

  // The selection being read.
  int pipe_fd = -1;
  std::optional<SelectionRead> read;
  QSocketNotifier* pipe_readable = nullptr;
  QTimer read_timeout;

  explicit Connection(WaylandClipboard* o) : owner(o) {
    read_timeout.setSingleShot(true);
    read_timeout.setInterval(kReadTimeoutMs);
    QObject::connect(&read_timeout, &QTimer::timeout, owner, [this] {
      if (read) read->GiveUp();
      FinishRead();
    });
  }

  ~Connection() {
    CancelRead();
    for (QSocketNotifier* n : {readable, writable}) {
      if (n != nullptr) {
        n->setEnabled(false);
        n->deleteLater();
      }
    }
    if (display == nullptr) return;
    for (SelectionOffers::Id offer : offers.TakeAll()) DestroyOffer(offer);
    if (device != nullptr) {
      wl_proxy_marshal_flags(device, kDeviceDestroy, nullptr, wl_proxy_get_version(device),
                             WL_MARSHAL_FLAG_DESTROY);
    }
    if (manager != nullptr) {
      wl_proxy_marshal_flags(manager, kManagerDestroy, nullptr, wl_proxy_get_version(manager),
                             WL_MARSHAL_FLAG_DESTROY);
    }
    if (seat != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat));
    if (listed != nullptr) wl_callback_destroy(listed);
    if (registry != nullptr) wl_registry_destroy(registry);
    wl_display_flush(display);
    wl_display_disconnect(display);
  }

  // Connects and asks for the globals. False when there is no compositor to reach.
  bool Open() {
    display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    listed = wl_display_sync(display);
    wl_callback_add_listener(listed, &kListedListener, this);
    readable = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, owner);
    QObject::connect(readable, &QSocketNotifier::activated, owner, [this] { Dispatch(); });
    return Flush();
  }

  // Sends the requests made; false when the connection failed.
  bool Flush() {
    if (wl_display_flush(display) >= 0) {
      if (writable != nullptr) writable->setEnabled(false);
      return true;
    }
    if (errno != EAGAIN) return false;
    if (writable == nullptr) {
      writable = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Write, owner);
      QObject::connect(writable, &QSocketNotifier::activated, owner, [this] {
        if (!Flush()) owner->Close();
      });
    }
    writable->setEnabled(true);
    return true;
  }

  // Reads and handles what the compositor sent, without waiting: the socket is readable.
  void Dispatch() {
    bool ok = true;
    while (ok && wl_display_prepare_read(display) != 0) {
      ok = wl_display_dispatch_pending(display) >= 0;
    }
    if (ok) ok = wl_display_read_events(display) >= 0;
    if (ok) ok = wl_display_dispatch_pending(display) >= 0;
    if (ok) ok = Flush();
    if (!ok || close_after_dispatch) owner->Close();  // destroys this
  }

  // The registry has told every global: binds the data control and makes the seat's device,
  // or closes when the compositor offers none.
  void Listed() {
    const Protocol* protocol = ext_name != 0 ? &kExt : wlr_name != 0 ? &kWlr : nullptr;
    if (protocol == nullptr || seat_name == 0) {
      close_after_dispatch = true;
      return;
    }
    const uint32_t version = protocol == &kExt ? kExt.version : std::min(wlr_version, kWlr.version);
    manager = static_cast<wl_proxy*>(wl_registry_bind(
        registry, protocol == &kExt ? ext_name : wlr_name, protocol->manager, version));
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, seat_name, &wl_seat_interface, 1));
    device = wl_proxy_marshal_flags(manager, kGetDataDevice, protocol->device, version, 0, nullptr,
                                    seat);
    wl_proxy_add_listener(
        device, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&kDeviceListener)),
        this);
  }

  void Selection(wl_proxy* offer) {
    CancelRead();
    SelectionOffers::Selection step = offers.SetSelection(offer == nullptr ? 0 : IdOf(offer));
    for (SelectionOffers::Id old : step.destroy) DestroyOffer(old);
    if (step.read == 0) {
      // An empty selection, or one without text: the clipboard holds no text.
      owner->text_ = SelectionText{};
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Only this end waits for nothing; the writer's end stays as the owner expects it.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    wl_proxy* proxy = ProxyOf(step.read);
    // The descriptor is duplicated into the request: this end of it can close at once.
    wl_proxy_marshal_flags(proxy, kOfferReceive, nullptr, wl_proxy_get_version(proxy), 0,
                           step.mime.c_str(), fds[1]);
    close(fds[1]);
    pipe_fd = fds[0];
    read.emplace(owner->max_bytes_);
    pipe_readable = new QSocketNotifier(pipe_fd, QSocketNotifier::Read, owner);
    QObject::connect(pipe_readable, &QSocketNotifier::activated, owner, [this] {
      if (read && read->ReadAvailable(pipe_fd)) FinishRead();
    });
    read_timeout.start();
  }

  // The read is over (or timed out): its text becomes the clipboard's.
  void FinishRead() {
    if (!read) return;
    owner->text_ = read->Result();
    CancelRead();
  }

  void CancelRead() {
    read_timeout.stop();
    read.reset();
    if (pipe_readable != nullptr) {
      pipe_readable->setEnabled(false);
      pipe_readable->deleteLater();
      pipe_readable = nullptr;
    }
    if (pipe_fd >= 0) close(pipe_fd);
    pipe_fd = -1;
  }

  static void Global(void* data, wl_registry*, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
      if (self->seat_name == 0) self->seat_name = name;
    } else if (std::strcmp(interface, kExt.manager->name) == 0) {
      self->ext_name = name;
    } else if (std::strcmp(interface, kWlr.manager->name) == 0) {
      self->wlr_name = name;
      self->wlr_version = version;
    }
  }
  // A seat that goes away finishes its device (Finished); nothing else matters here.
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  static void ListedDone(void* data, wl_callback* callback, uint32_t) {
    auto* self = static_cast<Connection*>(data);
    wl_callback_destroy(callback);
    self->listed = nullptr;
    self->Listed();
  }
  static void DataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<Connection*>(data);
    self->offers.Introduce(IdOf(offer));
    wl_proxy_add_listener(
        offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&kOfferListener)),
        self);
  }
  static void OfferMime(void* data, wl_proxy* offer, const char* mime_type) {
    static_cast<Connection*>(data)->offers.AddMime(IdOf(offer), mime_type);
  }
  static void SelectionEvent(void* data, wl_proxy*, wl_proxy* offer) {
    static_cast<Connection*>(data)->Selection(offer);
  }
  static void Finished(void* data, wl_proxy*) {
    static_cast<Connection*>(data)->close_after_dispatch = true;
  }
  static void PrimarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<Connection*>(data);
    for (SelectionOffers::Id old :
         self->offers.SetPrimarySelection(offer == nullptr ? 0 : IdOf(offer))) {
      DestroyOffer(old);
    }
  }

  static constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};
  static constexpr wl_callback_listener kListedListener{ListedDone};
  static constexpr DeviceListener kDeviceListener{DataOffer, SelectionEvent, Finished,
                                                  PrimarySelection};
  static constexpr OfferListener kOfferListener{OfferMime};
};

WaylandClipboard::WaylandClipboard(size_t max_line, QObject* parent)
    : QObject(parent), max_bytes_(4 * max_line) {}

WaylandClipboard::~WaylandClipboard() = default;

void WaylandClipboard::Listen(bool on) {
  if (!on) {
    Close();
    return;
  }
  if (connection_ != nullptr) return;
  // A Wayland session whose compositor this program's window is shown by (directly or through
  // XWayland); WAYLAND_SOCKET is a connection handed to one client, not one to open again.
  if (!Set(std::getenv("WAYLAND_DISPLAY")) || Set(std::getenv("WAYLAND_SOCKET"))) return;
  const QString platform = QGuiApplication::platformName();
  // Qt's native Wayland platforms are "wayland" and its variants ("wayland-egl").
  if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland"))) return;
  connection_ = std::make_unique<Connection>(this);
  if (!connection_->Open()) connection_.reset();
}

bool WaylandClipboard::connected() const { return connection_ != nullptr; }

void WaylandClipboard::Close() {
  connection_.reset();
  text_.reset();
}

}  // namespace tolkar
