// The library tests' main: the isolated runs start from the zygote, as a server's do.
#include "comemu.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  startIsolatedRunner();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
