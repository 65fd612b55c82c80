// Opening files and their buffers for the run. A file never takes descriptor 0, 1 or 2, even when the
// process was started with those closed, so that nothing meant for standard output or
// standard error can land in the source or in res.com.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <sys/types.h>

// As open(2), with the result moved to a descriptor above 2; -1 with errno on failure.
int openFile(const char* path, int flags, mode_t mode = 0);

// Writes all of `size` bytes, waiting whenever a non-blocking descriptor is full.
// Returns 0, or the errno of the failure.
int writeFully(int fd, const char* data, std::size_t size);

// A buffer for read(2) and write(2), page-aligned: the kernel copies to and from such a
// buffer at full speed, and several times slower at some offsets within a page.
using IoBuffer = std::unique_ptr<char[], void (*)(void*)>;
IoBuffer allocateIoBuffer(std::size_t bytes);  // uninitialised; bad_alloc when there is no memory
inline IoBuffer noIoBuffer() { return IoBuffer(nullptr, std::free); }
