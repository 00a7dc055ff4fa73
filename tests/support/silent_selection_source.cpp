// A Wayland client that takes the clipboard and never hands it over: it sets the selection of
// the first seat through the wlroots data control, offering UTF-8 text, and keeps every pipe a
// reader sends it open without writing a byte. It ends when another client takes the
// selection, or after `seconds` (default 30). For the clipboard watch's test on sway.
//   silent_selection_source [seconds]
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct State {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  std::vector<int> held;  // the pipes of the readers, never written
  bool cancelled = false;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && state->seat == nullptr) {
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
    state->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistryListener{Global, GlobalRemove};

void Send(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
  static_cast<State*>(data)->held.push_back(fd);
}
void Cancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<State*>(data)->cancelled = true;
}
constexpr zwlr_data_control_source_v1_listener kSourceListener{Send, Cancelled};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("silent_selection_source: no Wayland display\n", stderr);
    return 1;
  }
  State state;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &state);
  wl_display_roundtrip(display);
  if (state.seat == nullptr || state.manager == nullptr) {
    std::fputs("silent_selection_source: no seat or no wlroots data control\n", stderr);
    return 1;
  }
  zwlr_data_control_source_v1* source =
      zwlr_data_control_manager_v1_create_data_source(state.manager);
  zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &state);
  zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
  zwlr_data_control_device_v1_set_selection(device, source);
  wl_display_flush(display);
  std::puts("silent_selection_source: holds the selection");
  std::fflush(stdout);

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!state.cancelled && std::chrono::steady_clock::now() < end) {
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && wl_display_dispatch(display) < 0) break;
    wl_display_dispatch_pending(display);
    wl_display_flush(display);
  }
  std::printf("silent_selection_source: %zu reader(s) waited in vain\n", state.held.size());
  std::fflush(stdout);  // said before the exit, whatever the exit does
  for (int fd : state.held) close(fd);
  wl_display_disconnect(display);
  return 0;
}
