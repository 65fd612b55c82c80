// Tests of the conversion of a run's input text to the bytes the program reads.
#include "cp866.h"

#include <gtest/gtest.h>

#include <string>

using namespace explorer;

namespace {

TEST(Cp866, InputText) {
  EXPECT_EQ(utf8ToCp866("AZ\r"), "AZ\r");
  EXPECT_EQ(utf8ToCp866("Жя"), "\x86\xEF");
  EXPECT_EQ(utf8ToCp866("€"), "?");                   // not in CP866
  EXPECT_EQ(utf8ToCp866("\xFF"), "?");                // not UTF-8
  EXPECT_EQ(utf8ToCp866("Ж€я\xFFZ"), "\x86?\xEF?Z");  // the text goes on after each '?'
}

}  // namespace
