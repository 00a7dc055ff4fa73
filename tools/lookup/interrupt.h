// Ctrl+C for the console front end: SIGINT only marks an interrupt as pending, and the search's
// event pump takes it, as the window's key handler takes Esc. A second SIGINT while the first
// is still pending (nothing has pumped since, e.g. during the load) ends the program at once.
#ifndef TOLKAR_LOOKUP_INTERRUPT_H_
#define TOLKAR_LOOKUP_INTERRUPT_H_

namespace tolkar {

// Installs the SIGINT handler for the rest of the process. Interrupted system calls restart.
void InstallInterruptHandler();

// Returns true when a SIGINT arrived since the last call, and clears it.
bool TakeInterrupt();

}  // namespace tolkar

#endif  // TOLKAR_LOOKUP_INTERRUPT_H_
