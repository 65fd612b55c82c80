// Stack guard of the run's thread.
#include "driver/stack_guard.h"

#include <cstdint>
#include <pthread.h>

// Works out the address below which the current thread's stack should not grow, stackReserve bytes
// above the low end that pthread reports.
const char* stackLimit = nullptr;

void armStackGuard() {
  char here;
  std::size_t size = runStackSize;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* low = nullptr;
    std::size_t actual = 0;
    if (pthread_attr_getstack(&attributes, &low, &actual) == 0 && actual > 0) {
      pthread_attr_destroy(&attributes);
      stackLimit = static_cast<const char*>(low) + stackReserve;
      return;
    }
    pthread_attr_destroy(&attributes);
  }
  // Without those bounds, the stack is taken to reach runStackSize bytes down from this frame.
  auto top = reinterpret_cast<std::uintptr_t>(&here);
  stackLimit = reinterpret_cast<const char*>(top - (size - stackReserve));
}
