// supervisor: the process the zygote forks for each run (supervisor.cpp), the leader of the
// run's process group: it forks the runner and, once the runner has ended, reports its wait
// status to the caller, so that a runner that dies is told from one that finished.
#pragma once

#include <string>

namespace comemu {

// pipeEnd: the write end of the run's report pipe; request: the run, as encodeRequest wrote it.
[[noreturn]] void runSupervisor(int pipeEnd, const std::string& request);

}  // namespace comemu
