// Declarations: VAR sections. Each variable gets its TypeCode, size, place in the
// block's frame and, for arrays and strings, its chain of dimension nodes.
#pragma once

#include <cstdint>

struct DimNode {
  std::uint16_t stride = 0;   // bytes one step of this index moves; a parameter's size in a parameter chain
  std::int16_t low = 0;       // low bound
  std::int16_t high = 0;      // high bound
  std::uint8_t elemKind = 0;  // TypeCode of what one step selects
  DimNode* next = nullptr;    // the inner dimension, or the next parameter
  DimNode* prev = nullptr;    // the outer dimension, or the previous parameter
};

DimNode* newDimNode();        // lives until the end of the run
void resetDimNodes();

// One VAR section, with the cursor after VAR; frameSize grows by the variables' sizes.
void compileDeclarations(std::uint16_t& frameSize);
