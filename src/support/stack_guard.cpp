// Stack guard of the run's thread.
#include "support/stack_guard.h"

#include <cstdint>
#include <pthread.h>
#include <sys/resource.h>

// Sets the lowest address that checkStackDepth accepts, one reserve above the thread's real stack
// end where that is known. On the main thread, or if the query fails, it is estimated downwards
// from a local variable's address.
void armStackGuard(RunState& run, bool onMainThread) {
  char here;
  auto top = reinterpret_cast<std::uintptr_t>(&here);
  if (!onMainThread) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* low = nullptr;
      std::size_t size = 0;
      bool known = pthread_attr_getstack(&attributes, &low, &size) == 0 && size > stackReserve;
      pthread_attr_destroy(&attributes);
      if (known) {
        run.stackLimit = static_cast<const char*>(low) + stackReserve;
        return;
      }
    }
  }
  std::size_t size = mainStackTrust;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size)
    size = static_cast<std::size_t>(limit.rlim_cur);
  // An 8 MiB limit gives 6 MiB usable; at 2 MiB or less, half is used, so the subtraction cannot
  // wrap.
  std::size_t usable = size > 2 * stackReserve ? size - 2 * stackReserve : size / 2;
  run.stackLimit = reinterpret_cast<const char*>(top - usable);
}
