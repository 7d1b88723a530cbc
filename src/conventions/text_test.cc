// Lossy UTF-8 and Unicode white-space trimming.
#include "conventions/text.h"

#include <gtest/gtest.h>

namespace driftbox {
namespace {

TEST(Text, LossyUtf8ReplacesMaximalInvalidSequences) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                       // truncated 3-byte form: one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
  }
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  a b \n", "a b"},
      {"\t\r\n\v\f", ""},
      {"\xC2\xA0x\xE3\x80\x80", "x"},       // no-break space, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", "x"},       // line separator, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},   // zero-width space is not white space
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_white_space(c.in), c.out);
  }
  EXPECT_TRUE(is_blank(" \n "));
  EXPECT_FALSE(is_blank(" . "));
}

}  // namespace
}  // namespace driftbox
