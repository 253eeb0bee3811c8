// The stand-in for the audio-thread counter in the thread-race build: ThreadSanitizer replaces
// the allocation functions and pthread_mutex_lock itself, so nothing is counted there.
#include "support/realtime/AllocationCounter.h"

namespace allocation_counter
{
bool active() noexcept { return false; }
void begin (bool) {}
std::size_t end() { return 0; }
}
