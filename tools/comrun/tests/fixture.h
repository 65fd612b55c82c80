// The test programs that the build assembles from tests/*.asm, for the library's tests.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> loadFixture(const std::string& name) {
  std::string bytes = readFile(std::string(COMRUN_FIXTURES) + "/" + name + ".com").value_or("");
  EXPECT_FALSE(bytes.empty()) << "fixture " << name << ".com";
  return {bytes.begin(), bytes.end()};
}
