#include "lookup/interrupt.h"

#include <atomic>
#include <csignal>

namespace tolkar {
namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSigint(int) {
  if (pending.exchange(1) != 0) {
    // Nobody took the first one: the user wants out now. The default action ends the process
    // with the status of SIGINT, as the shell expects.
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action = {};
  action.sa_handler = OnSigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool TakeInterrupt() { return pending.exchange(0) != 0; }

}  // namespace tolkar
