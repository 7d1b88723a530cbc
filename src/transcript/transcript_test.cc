// The current-time text, written-form texts and the store that holds a transcript's texts.
#include "transcript/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "test_support.h"

namespace driftbox {
namespace {

using testing::written;

TEST(Identifiers, TimestampForm) {
  const std::string now = now_timestamp();
  EXPECT_TRUE(testing::is_timestamp(now)) << now;
  EXPECT_EQ(now.size(), 24u);
}

// A stamp reused while the clock stays in its millisecond is still the time of the call: never
// before a time read before it, nor after one read after it.
TEST(Identifiers, NowTimestampIsTheTimeOfEachCall) {
  NowTimestamp stamp;
  for (int i = 0; i < 20000; ++i) {
    const std::string before = now_timestamp();
    const std::string text(stamp.text());
    const std::string after = now_timestamp();
    ASSERT_TRUE(testing::is_timestamp(text)) << text;
    ASSERT_LE(before, text);
    ASSERT_LE(text, after);
  }
}

TEST(WrittenForm, BlankAsThePlainTextIs) {
  const struct {
    std::string plain;
    bool blank;
  } cases[] = {
      {"", true},
      {" ", true},
      {" \t\n\f\r", true},
      {"\x0B", true},          // written \u000b
      {"\xC2\x85", true},      // U+0085
      {"\xC2\xA0", true},      // U+00A0
      {"\xE2\x80\xA8", true},  // U+2028
      {"\xE3\x80\x80", true},  // U+3000
      {"\n\x0B \xC2\x85\t\xE2\x80\xA8\r\xE3\x80\x80\f\xC2\xA0\x0B", true},
      {"\b", false},  // a backspace is no white space
      {" \b ", false},
      {"\x01", false},
      {std::string(1, '\0'), false},
      {"\x1B\n", false},
      {"\x1F", false},
      {"\x7F", false},
      {"\xE2\x80\x8B", false},  // U+200B, zero width but not white space
      {"\"", false},
      {"\\", false},
      {"x", false},
      {" \t\n\x0B\xC2\xA0x", false},  // a lone non-blank character at the end
      {"\n\n\x0B\x01", false},        // and a lone escaped one
      {"\xE3\x80\x80\xC3\xA9", false},
      {"x \n", false},
  };
  EXPECT_EQ(written("\x0B"), "\\u000b");
  for (const auto& c : cases) {
    const std::string w = written(c.plain);
    SCOPED_TRACE(w);
    ASSERT_EQ(plain_text(w), c.plain);
    ASSERT_EQ(is_blank(c.plain), c.blank);
    EXPECT_EQ(is_blank_written(w), c.blank);
  }
}

// A text of its own for each index and size, so that a text written over shows.
std::string text_for(std::size_t index, std::size_t size) {
  std::string text = std::to_string(index) + ":";
  while (text.size() < size) text.push_back(static_cast<char>('a' + (index + text.size()) % 26));
  text.resize(size);
  return text;
}

TEST(TextStore, KeepsEveryTextAcrossManyCopiesAndMoves) {
  // Sizes around where texts share a block or get one of their own, fill a block, or are big
  // enough to be taken as they are.
  const std::size_t sizes[] = {0,      1,      5,      100,    4000,   65535,   65536,        65537,
                               200000, 262143, 262144, 262145, 700000, 1 << 20, (1 << 20) + 1};
  Transcript transcript;
  std::vector<std::pair<std::string_view, std::string>> kept;
  // Each size copied and taken once, among many small texts that fill the blocks between them.
  for (std::size_t i = 0; i < 8000; ++i) {
    const std::size_t size = i % 125 == 0 ? sizes[(i / 125) % std::size(sizes)] : i % 300;
    std::string text = text_for(i, size);
    std::string_view view;
    if (i % 2 == 0) {
      view = transcript.texts.copy(text);
    } else {
      std::string given = text;
      const char* before = given.data();
      view = transcript.texts.take(std::move(given));
      // A big text is taken as it is, a small one copied.
      if (size >= 65536) {
        EXPECT_EQ(view.data(), before) << size;
      }
      given.assign(size, '#');  // a small text is a copy: the string may be reused
    }
    text.assign(size, '#');  // nor does the store point into what it was given to copy
    kept.emplace_back(view, text_for(i, size));
  }
  const auto expect_kept = [&kept] {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_EQ(kept[i].first, kept[i].second) << i;
    }
  };
  expect_kept();
  Transcript moved = std::move(transcript);
  expect_kept();
  std::vector<Transcript> many;
  many.push_back(std::move(moved));
  for (int i = 0; i < 20; ++i) many.emplace_back();  // the vector moves the first one on
  Transcript assigned;
  assigned.texts.copy("dropped when assigned over");
  assigned = std::move(many.front());
  many.clear();
  expect_kept();
}

TEST(TextStore, EmptyTextsAndKeptMemory) {
  TextStore store;
  EXPECT_EQ(store.copy(""), "");
  EXPECT_EQ(store.take(std::string()), "");
  auto memory = std::make_shared<std::string>(300000, 'm');
  const std::string_view in_memory(*memory);
  store.hold(memory);
  memory.reset();
  TextStore moved = std::move(store);
  EXPECT_EQ(in_memory, std::string(300000, 'm'));
}

// A store moved from may be filled again: it starts afresh, and writes nothing into the blocks
// it gave away.
TEST(TextStore, AStoreMovedFromStartsAfresh) {
  TextStore from;
  const std::string_view first = from.copy("first");
  TextStore to = std::move(from);
  const std::string_view second = to.copy("second");
  const std::string_view again = from.copy("AGAIN!");
  const std::string_view third = to.copy("third");
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second");
  EXPECT_EQ(again, "AGAIN!");
  EXPECT_EQ(third, "third");
}

TEST(Transcript, AddPlainKeepsTheWrittenForms) {
  Transcript transcript;
  transcript.add_plain(Role::Assistant, "caf\xC3\xA9 \"x\"\n\x01", "2025-06-01T09:00:00.000Z");
  transcript.add_plain(Role::User, "");
  ASSERT_EQ(transcript.messages.size(), 2u);
  EXPECT_EQ(transcript.messages[0].text, "caf\xC3\xA9 \\\"x\\\"\\n\\u0001");
  EXPECT_EQ(transcript.messages[0].timestamp, "2025-06-01T09:00:00.000Z");
  EXPECT_EQ(transcript.messages[0].role, Role::Assistant);
  EXPECT_EQ(transcript.messages[1].text, "");
  EXPECT_EQ(transcript.messages[1].timestamp, "");
}

}  // namespace
}  // namespace driftbox
