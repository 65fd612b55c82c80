// zygote: the small process that isolated runs start from (zygote.cpp).
//
// The program that makes isolated runs starts itself anew (/proc/self/exe) with
// zygoteVariable set, on its first run; startIsolatedRunner, the first call of its main,
// turns that start into the zygote. For each run the caller sends a request frame with the
// write end of the run's report pipe over the zygote's socket; the zygote forks a supervisor,
// the leader of a new process group (supervisor.h), and answers with the group. A fork of the
// zygote is cheap (it is small and has one thread) and safe (no lock is held by another
// thread); a fork of the caller, a server with threads and a gigabyte mapped, is neither. The
// caller kills a run by its process group. The zygote ends when its socket does, with the
// process that started it, and its runs end with it.
#pragma once

#include "comemu.h"

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace comemu {

// Asks the zygote (started on the first call, again after it has died) to start a run that
// reports through pipeEnd; the run's process group, or -1 when there is no zygote to ask
// (startIsolatedRunner was never called, or the zygote cannot be started).
pid_t startInZygote(int pipeEnd, const std::vector<std::uint8_t>& image, const ComRunOptions& options);

}  // namespace comemu
