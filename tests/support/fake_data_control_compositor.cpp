// The smallest compositor the clipboard watch can listen to: a Wayland server with one seat and
// the ext-data-control-v1 manager (the protocol KWin offers), whose selection is set by lines on
// standard input, for the watch's test of that protocol. Every selection comes with a primary
// selection beside it, as compositors send them. Commands, one a line:
//   text WORDS    the selection becomes WORDS, offered as UTF-8 text
//   html WORDS    the selection becomes WORDS, offered as text/html only
//   count         prints "offers N devices D reads R": the offers the clients still hold, the
//                 data-control devices, and the reads of a selection it answered
//   quit
// It prints "socket NAME" once it listens (in $XDG_RUNTIME_DIR), and ends on quit, at the end
// of its input, or after `seconds` (default 60).
//   fake_data_control_compositor [seconds]
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ext-data-control-v1-server-protocol.h"

namespace {

struct Server {
  wl_display* display = nullptr;
  std::vector<wl_resource*> devices;
  std::vector<std::string> mimes;  // of the selection; none before the first command
  std::string text;
  int offers = 0;
  int reads = 0;
  std::string input;
  bool quit = false;
};
Server server;

void DestroyRequest(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// An offer's data is the text of the selection it was made for.
void Receive(wl_client*, wl_resource* resource, const char*, int32_t fd) {
  const auto* text = static_cast<const std::string*>(wl_resource_get_user_data(resource));
  size_t done = 0;
  while (done < text->size()) {
    const ssize_t n = write(fd, text->data() + done, text->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  ++server.reads;
}
constexpr struct ext_data_control_offer_v1_interface kOffer { Receive, DestroyRequest };

void OfferGone(wl_resource* resource) {
  delete static_cast<std::string*>(wl_resource_get_user_data(resource));
  --server.offers;
}

wl_resource* NewOffer(wl_resource* device, const std::vector<std::string>& mimes) {
  wl_resource* offer =
      wl_resource_create(wl_resource_get_client(device), &ext_data_control_offer_v1_interface,
                         wl_resource_get_version(device), 0);
  wl_resource_set_implementation(offer, &kOffer, new std::string(server.text), OfferGone);
  ++server.offers;
  ext_data_control_device_v1_send_data_offer(device, offer);
  for (const std::string& mime : mimes) ext_data_control_offer_v1_send_offer(offer, mime.c_str());
  return offer;
}

void SendSelection(wl_resource* device) {
  if (server.mimes.empty()) {
    ext_data_control_device_v1_send_selection(device, nullptr);
    return;
  }
  ext_data_control_device_v1_send_selection(device, NewOffer(device, server.mimes));
  ext_data_control_device_v1_send_primary_selection(device, NewOffer(device, {"text/plain"}));
}

void SetSelection(wl_client*, wl_resource*, wl_resource*) {}
constexpr struct ext_data_control_device_v1_interface kDevice {
  SetSelection, DestroyRequest, SetSelection
};
void DeviceGone(wl_resource* resource) { std::erase(server.devices, resource); }

void CreateDataSource(wl_client*, wl_resource* resource, uint32_t) {
  wl_resource_post_error(resource, 0, "this compositor keeps no sources");
}
void GetDataDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
  wl_resource* device = wl_resource_create(client, &ext_data_control_device_v1_interface,
                                           wl_resource_get_version(manager), id);
  wl_resource_set_implementation(device, &kDevice, nullptr, DeviceGone);
  server.devices.push_back(device);
  SendSelection(device);
}
constexpr struct ext_data_control_manager_v1_interface kManager {
  CreateDataSource, GetDataDevice, DestroyRequest
};
void BindManager(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* manager =
      wl_resource_create(client, &ext_data_control_manager_v1_interface, version, id);
  wl_resource_set_implementation(manager, &kManager, nullptr, nullptr);
}

// A seat without a pointer, a keyboard or touch.
void NoDevice(wl_client*, wl_resource*, uint32_t) {}
constexpr struct wl_seat_interface kSeat { NoDevice, NoDevice, NoDevice, DestroyRequest };
void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
  wl_resource* seat = wl_resource_create(client, &wl_seat_interface, version, id);
  wl_resource_set_implementation(seat, &kSeat, nullptr, nullptr);
  wl_seat_send_capabilities(seat, 0);
}

void Command(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
  if (verb == "text" || verb == "html") {
    server.text = rest;
    server.mimes = verb == "text"
                       ? std::vector<std::string>{"text/plain;charset=utf-8", "text/plain"}
                       : std::vector<std::string>{"text/html"};
    for (wl_resource* device : server.devices) SendSelection(device);
  } else if (verb == "count") {
    std::printf("offers %d devices %zu reads %d\n", server.offers, server.devices.size(),
                server.reads);
    std::fflush(stdout);
  } else if (verb == "quit") {
    server.quit = true;
  }
}

int ReadInput(int fd, uint32_t, void*) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    server.quit = true;
    return 0;
  }
  server.input.append(buffer, static_cast<size_t>(n));
  size_t end;
  while ((end = server.input.find('\n')) != std::string::npos) {
    Command(server.input.substr(0, end));
    server.input.erase(0, end + 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  server.display = wl_display_create();
  const char* socket = wl_display_add_socket_auto(server.display);
  if (socket == nullptr) {
    std::fputs("fake_data_control_compositor: no socket (is XDG_RUNTIME_DIR set?)\n", stderr);
    return 1;
  }
  wl_global_create(server.display, &wl_seat_interface, 1, nullptr, BindSeat);
  wl_global_create(server.display, &ext_data_control_manager_v1_interface, 1, nullptr, BindManager);
  wl_event_loop* loop = wl_display_get_event_loop(server.display);
  wl_event_loop_add_fd(loop, STDIN_FILENO, WL_EVENT_READABLE, ReadInput, nullptr);
  std::printf("socket %s\n", socket);
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!server.quit && std::chrono::steady_clock::now() < end) {
    wl_display_flush_clients(server.display);
    wl_event_loop_dispatch(loop, 100);
  }
  wl_display_destroy_clients(server.display);
  wl_display_destroy(server.display);
  return 0;
}
