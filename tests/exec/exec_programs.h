// The execution programs: small programs with what running them must give, worked out
// by hand from the run-time model. The execution tests run them on comemu; the DOSBox
// check runs the same table under DOS.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "comemu.h"

// One variable of the main frame at the program's end: the bytes from BP-offset upward.
struct FrameCheck {
  std::string_view name;  // a variable as the declaration listing names it, whose
                          // listed bp-N must be `offset`; or a description such as
                          // "M[2,3]", which is not looked up
  int offset;             // N of bp-N
  int size;               // 1, 2 or 4 bytes, read little endian and sign-extended
  std::int32_t value;
};

struct ExecProgram {
  std::string_view name;    // test name: letters and digits
  std::string_view source;  // the whole program, ending with "END." and a line end
  std::vector<FrameCheck> frame;
  std::string_view output;  // the exact bytes printed through INT 21h AH=02h
  ComStop stop;             // how the run must end
};

std::span<const ExecProgram> execPrograms();
