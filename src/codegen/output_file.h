// Writing the program file. The bytes are written when the run stops, whatever stopped
// it, into a temporary file beside the target that is then put in its place; so the file
// always holds exactly what was emitted and patched up to that point, and two runs at once
// in one folder each leave one whole program. A link is followed to the file it names; a
// target that is not a regular file (a pipe, a terminal, a device) is written in place.
#pragma once

#include "codegen/back_end.h"

void createOutputFile(ProgramFile& file);  // at the start of code generation; an I/O failure stops the run
// Writes the program and puts it in place (if the file was created). With `keep` false
// the program is discarded instead, and with `removeEarlier` an earlier file of the
// target's name removed too, so that a failed compilation leaves no stale program behind.
void closeOutputFile(ProgramFile& file, const CodeImage& code, bool keep, bool removeEarlier);
// Removes the program put in place, when what came after it failed (compiler mode: a run
// that ends with status 1 leaves no program); a program written into a pipe or a device, or
// through a link, stays.
void withdrawOutputFile(ProgramFile& file);
// Closes and removes what a run left open (a run that stopped before closeOutputFile).
void releaseOutputFile(ProgramFile& file);
