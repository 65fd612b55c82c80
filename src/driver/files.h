// Opening files for the run. A file never takes descriptor 0, 1 or 2, even when the
// process was started with those closed, so that nothing meant for standard output or
// standard error can land in the source or in res.com.
#pragma once

#include <sys/types.h>

// As open(2), with the result moved to a descriptor above 2; -1 with errno on failure.
int openFile(const char* path, int flags, mode_t mode = 0);
