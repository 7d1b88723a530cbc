// UTF-8 sequences, lossy UTF-8, byte searches and Unicode white-space trimming.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace driftbox {
namespace {

// Each case is a sequence at the start of a text, the bytes after it being "z".
TEST(Text, Utf8SequenceLengthAcceptsOnlyWellFormedSequences) {
  const struct {
    std::string bytes;
    std::size_t length;
  } cases[] = {
      {"A", 1},
      {"\x7F", 1},
      {"\xC3\xA9", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last code point
      {"\xEF\xBF\xBF", 3},      // U+FFFF
      {"\xE0\xA0\x80", 3},      // U+0800, the first three-byte form
      {"\xED\x9F\xBF", 3},      // U+D7FF, just below the surrogates
      {"\x80", 0},              // a continuation byte
      {"\xC0\x80", 0},          // overlong forms
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82", 0},  // cut off by a byte that does not continue it
      {"\xC3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(lossy_utf8(c.bytes));
    EXPECT_EQ(utf8_sequence_length(c.bytes + "z", 0), c.length);
    // At the end of the text, a sequence missing its last byte is not one.
    if (c.length > 1) {
      EXPECT_EQ(utf8_sequence_length(c.bytes.substr(0, c.length - 1), 0), 0u);
    }
  }
  // Read where it starts, not only at the front.
  EXPECT_EQ(utf8_sequence_length("ab\xC3\xA9", 2), 2u);
  EXPECT_EQ(utf8_sequence_length("ab\xC3\xA9", 3), 0u);
}

TEST(Text, Utf8CharacterStartBacksUpToTheLeadByte) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  const std::size_t starts[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
  for (std::size_t at = 0; at < text.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(utf8_character_start(text, at), starts[at]);
  }
  // Stray continuation bytes belong to no sequence: each stands for itself.
  EXPECT_EQ(utf8_character_start("a\x80\x80\x80\x80", 4), 4u);
  EXPECT_EQ(utf8_character_start("\xE2\x82z", 1), 1u);
}

TEST(Text, LossyUtf8ReplacesMaximalInvalidSequences) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated 3-byte form: one replacement
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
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

TEST(Text, DisplayTextSpellsControlCharactersOut) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"/home/ann/caf\xC3\xA9 \\ 'x' \xF0\x9F\x98\x80",
       "/home/ann/caf\xC3\xA9 \\ 'x' \xF0\x9F\x98\x80"},
      {"", ""},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1b[2K\r\n\t\x1f\x7f", "\\x01\\x1b[2K\\x0d\\x0a\\x09\\x1f\\x7f"},
      {"\xC2\x80\xC2\x9B\xC2\x9F", "\\u0080\\u009b\\u009f"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      // Their neighbours are shown as they are: U+00A0, U+2029, U+202F, U+2065, U+206A, "~".
      {"\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA~",
       "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA~"},
      // Invalid UTF-8 is U+FFFD, a lone byte 0x9B (C1's CSI in 8-bit terminals) included.
      {"/h\xFF\x9B/\x1b", "/h\xEF\xBF\xBD\xEF\xBF\xBD/\\x1b"},
      {"\xC2", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(display_text(c.text), c.shown);
    EXPECT_EQ(holds_control_character(c.text),
              c.shown.find('\\') != std::string::npos && c.text.find('\\') == std::string::npos);
    // Shown once is shown for good: nothing left to spell.
    EXPECT_EQ(display_text(c.shown), c.shown);
  }
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  a b \n", "a b"},
      {"\t\r\n\v\f", ""},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\x80 ", "\x80"},  // a byte that starts no character is not white space
      {" \xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim_white_space(c.in), c.out);
    EXPECT_EQ(is_blank(c.in), c.out.empty());
  }
  EXPECT_TRUE(is_blank(" \n "));
  EXPECT_FALSE(is_blank(" . "));
}

// The search by blocks must agree with a byte-at-a-time one wherever the hit falls (in the last
// block, an earlier one, the bytes before the first block), at every length around multiples of
// the block, among bytes that differ from the one searched for in the high bit only (0x8A
// against "\n", 0x7F against 0xFF, 0x80 against 0), and with an earlier hit before the last.
TEST(Text, FindLastByteAgreesWithAByteByByteSearch) {
  constexpr std::string_view NEAR_MISSES = "\x8A\x7F\x80\x0B";
  for (const char c : {'\n', '\xFF', '\0'}) {
    for (std::size_t size = 0; size <= 80; ++size) {
      for (std::size_t hit = 0; hit <= size; ++hit) {  // hit == size: none
        std::string text;
        for (std::size_t i = 0; i < size; ++i) text.push_back(NEAR_MISSES[i % 4]);
        if (hit < size) text[hit] = c;
        if (hit > 1) text[hit / 2] = c;  // an earlier one, which must not be the answer
        SCOPED_TRACE("size " + std::to_string(size) + " hit " + std::to_string(hit));
        EXPECT_EQ(find_last_byte(text, c), text.rfind(c));
      }
    }
  }
  EXPECT_EQ(find_last_byte(std::string(1000, 'a') + "\n" + std::string(1000, 'b'), '\n'), 1000u);
}

TEST(Text, FindBytesFindsTheFirstOccurrenceFromAPosition) {
  const std::string text = "session_metasession_meta!";
  EXPECT_EQ(find_bytes(text, "session_meta", 0), 0u);
  EXPECT_EQ(find_bytes(text, "session_meta", 1), 12u);
  EXPECT_EQ(find_bytes(text, "session_meta", 13), std::string_view::npos);
  EXPECT_EQ(find_bytes(text, "!", text.size() - 1), text.size() - 1);
  EXPECT_EQ(find_bytes(text, "!", text.size()), std::string_view::npos);
  EXPECT_EQ(find_bytes(text, "!", text.size() + 1), std::string_view::npos);
  EXPECT_EQ(find_bytes(std::string_view("a\0b", 3), std::string_view("\0b", 2), 0), 1u);
}

}  // namespace
}  // namespace driftbox
