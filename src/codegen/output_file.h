// Writing the program file. The bytes are written when the run stops, whatever stopped
// it, into a temporary file beside the target that is then renamed into place; so the
// file always holds exactly what was emitted and patched up to that point, and two runs
// at once in one folder each leave one whole program. A target that is not a regular
// file (a device, say), or a folder where no temporary file can be made, is written in
// place instead.
#pragma once

#include "codegen/back_end.h"

void createOutputFile(ProgramFile& file);  // at the start of code generation; an I/O failure stops the run
// Writes the program and puts it in place (if the file was created). With `keep` false
// the program is discarded instead and an earlier file of the target's name removed,
// so that a failed compilation leaves no stale program behind.
void closeOutputFile(ProgramFile& file, const CodeImage& code, bool keep);
// Closes and removes what a run left open (a run that stopped before closeOutputFile).
void releaseOutputFile(ProgramFile& file);
