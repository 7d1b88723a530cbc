// The JSON layer: what one line parses to, and the exact compact text written back.
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

#include "reference_json.h"
#include "test_support.h"

namespace driftbox::json {
namespace {

// Parses text and writes it back; "<fail>" when the text is not accepted.
std::string round_trip(const std::string& text) {
  Parser parser;
  Value value;
  if (!parser.parse(text, value)) return "<fail>";
  return compact_json(value);
}

// The same through a view of the parsed line, written without building a value.
std::string view_round_trip(const std::string& text) {
  Parser parser;
  std::string padded = text + std::string(PADDING, ' ');
  const View view = parser.view_padded(padded.data(), text.size());
  if (!view) return "<fail>";
  std::string out;
  view.append_compact_json(out);
  return out;
}

TEST(Json, ParsesAndWritesCompactly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {R"( {"b": 1, "a": [true, false, null]} )", R"({"a":[true,false,null],"b":1})"},
      {R"({"type":1,"role":2,"content":3})", R"({"content":3,"role":2,"type":1})"},
      {R"({"ab":1,"a":2,"b":3,"\u00e9":4,"B":5})",
       "{\"B\":5,\"a\":2,\"ab\":1,\"b\":3,\"\xC3\xA9\":4}"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {R"({"b":{"z":1,"y":2},"a":2.50})", R"({"a":2.5,"b":{"y":2,"z":1}})"},
      {"7", "7"},
      {"-7", "-7"},
      {"7.50", "7.5"},
      {"2E3", "2000.0"},
      {"1e2", "100.0"},
      {"12345.0", "12345.0"},
      {"12.5", "12.5"},
      {"0.00125", "0.00125"},
      {"1e-5", "0.00001"},
      {"1e-6", "1e-6"},
      {"1e16", "1e+16"},
      {"1e15", "1000000000000000.0"},
      {"1.5e300", "1.5e+300"},
      {"1.5e-7", "1.5e-7"},
      {"0.0", "0.0"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"-2.5e-3", "-0.0025"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {R"([1, 123456789012345678901234567890, "9999999999999999999999"])",
       R"([1,1.2345678901234568e+29,"9999999999999999999999"])"},
      {R"("a\tb\"c\u0001d\/e\u001bf\u007f")", "\"a\\tb\\\"c\\u0001d/e\\u001bf\x7f\""},
      {R"("\b\f\n\r\\")", R"("\b\f\n\r\\")"},
      {"\"\xC3\xA9\"", "\"\xC3\xA9\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {"-0", "0"},
      {R"([{"b":[{"y":1,"x":2,"y":3}],"a":{},"b":null},[]])", R"([{"a":{},"b":null},[]])"},
      {R"({"z":"\n","a":[1,-1,1.0]})", R"({"a":[1,-1,1.0],"z":"\n"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(round_trip(c.in), c.out);
    EXPECT_EQ(view_round_trip(c.in), c.out);
  }
  std::string absent;
  View().append_compact_json(absent);
  EXPECT_EQ(absent, "null");
}

// The two compact writers, from a view of the parsed line and from the value made of it, give the
// same bytes; the cases stress where their walks differ (key order, repeated keys, nesting).
TEST(Json, ViewAndValueWritersAgree) {
  // 122 arrays around four more levels: 126, just below the limit.
  const std::string deep = std::string(122, '[') +
                           R"({"b":[1,{"y":2,"x":3,"y":[]}],"a":"\u00e9"})" + std::string(122, ']');
  const std::string long_text = std::string(90, 'x') + R"(\n\"\\\u0001)" + std::string(70, 'y');
  const std::string cases[] = {
      R"({"b":1,"a":2,"b":3})",
      R"({"k":1,"k":{"x":1},"k":[2,{"k":3,"k":4,"j":{"k":5,"k":6}}]})",
      R"({"k":{"deep":[1,2]},"k":null,"a":{"k":true,"k":false}})",
      R"({"":0,"a":1,"\u0000":2,"a\u0000":3,"a ":4,"é":5,)"
      R"("z":6,"\ud83d\ude00":7,"\u007f":8,"A":9})",
      R"({"\"q":1,"\\b":2,"\n":3,"\/":4})",
      R"([0,-0,0.0,-0.0,1.0,1e308,-1e-308,5e-324,1e15,1e16,0.1,2.5e-7,9007199254740993])",
      R"([18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
      R"({"n":123456789012345678901234567890,"m":[-99999999999999999999,1E300]})",
      R"([[],{},[{}],{"a":[]},[[[]]],{"a":{"b":{}}},""])",
      R"("\u2028\u2029\ud834\udd1e\u00ff\u001b\b\f\n\r\t")",
      "{\"" + long_text + "\":\"" + long_text + "\",\"a\":[\"" + long_text + "\"]}",
      "true",
      "null",
      "-12",
      deep,
  };
  Parser parser;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 100));
    const std::string padded = text + std::string(PADDING, ' ');
    const View view = parser.view_padded(padded.data(), text.size());
    ASSERT_TRUE(view);
    std::string from_view = "kept";
    view.append_compact_json(from_view);
    std::string from_value = "kept";
    append_compact_json(view.to_value(), from_value);
    EXPECT_EQ(from_view, from_value);
  }
}

TEST(Json, RejectsWhatIsNotExactlyOneValue) {
  const std::string cases[] = {
      "",
      "   ",
      "{} x",
      "{\"a\":1",
      "\xEF\xBB\xBF{}",
      "[1,]",
      "NaN",
      "01",
      "1e400",
      "\"\\ud800\"",
      "\"a\tb\"",
      std::string("\"a\0b\"", 5),
      "{\"a\":1}{\"b\":2}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(round_trip(text), "<fail>");
  }
}

TEST(Json, NestingLimitIs127Levels) {
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  EXPECT_NE(round_trip(nested(127)), "<fail>");
  EXPECT_EQ(round_trip(nested(128)), "<fail>");
  EXPECT_EQ(round_trip(nested(100000)), "<fail>");
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_NE(round_trip(objects), "<fail>");
  EXPECT_EQ(round_trip("[" + objects + "]"), "<fail>");
}

TEST(Json, NumbersKeepTheirForm) {
  Parser parser;
  Value value;
  ASSERT_TRUE(parser.parse(R"([1, -1, 1.0, 18446744073709551615])", value));
  const Array& a = *value.as_array();
  EXPECT_EQ(a[0].kind(), Value::Kind::Unsigned);
  EXPECT_EQ(a[1].kind(), Value::Kind::Signed);
  EXPECT_EQ(a[2].kind(), Value::Kind::Float);
  EXPECT_EQ(a[3].kind(), Value::Kind::Unsigned);
}

TEST(Json, ObjectInsertKeepsByteOrderAndReplaces) {
  Object o;
  o.insert("type", "t");
  o.insert("role", "r");
  o.insert("content", "c");
  o.insert("role", "again");
  EXPECT_EQ(compact_json(Value(std::move(o))), R"({"content":"c","role":"again","type":"t"})");
  Object bytes;
  bytes.insert("\xC3\xA9", std::uint64_t{1});
  bytes.insert("z", std::uint64_t{2});
  EXPECT_EQ(compact_json(Value(std::move(bytes))), "{\"z\":2,\"\xC3\xA9\":1}");
}

TEST(Json, WrongTypeCountsAsAbsent) {
  Parser parser;
  Value value;
  ASSERT_TRUE(parser.parse(R"({"s":1,"a":"x","o":[]})", value));
  EXPECT_EQ(value.string_at("s"), nullptr);
  EXPECT_EQ(value.array_at("a"), nullptr);
  EXPECT_EQ(value.object_at("o"), nullptr);
  EXPECT_EQ(value.find("missing"), nullptr);
  EXPECT_EQ(Value("x").find("s"), nullptr);
}

}  // namespace
}  // namespace driftbox::json

namespace driftbox::json {
namespace {

TEST(Json, EscapesAtEveryPositionOfLongStrings) {
  const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', '\t', ' ', '\x7f', '\xC3'};
  for (std::size_t length :
       {1u, 15u, 16u, 17u, 31u, 33u, 64u, 65u, 79u, 80u, 95u, 96u, 97u, 144u, 159u, 160u, 161u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char special : specials) {
        std::string text(length, 'a');
        text[at] = special;
        std::string out;
        append_json_string(text, out);
        ASSERT_EQ(out, reference::json_string(text)) << length << " " << at << " " << int(special);
      }
    }
  }
}

// Texts where escapes crowd together, run across the writer's blocks and fill its buffer many
// times over, in every density from none to all.
TEST(Json, EscapesDenseAndLongTexts) {
  const std::string alphabet = std::string("ab \"\\\n\t\r\b\f\x01\x1b\x1f\x7f") + "\xC3\xA9";
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state >> 33);
  };
  for (std::size_t length : {0u,   1u,   63u,  64u,  79u,  80u,  81u,  95u,   96u,   97u,
                             143u, 144u, 145u, 159u, 160u, 161u, 300u, 4095u, 4200u, 20000u}) {
    for (std::size_t density :
         {0u, 1u, 8u, 50u, 100u}) {  // percent of bytes drawn from the specials
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        text.push_back(next() % 100 < density ? alphabet[2 + next() % (alphabet.size() - 2)]
                                              : alphabet[next() % 2]);
      }
      std::string out = "kept";
      append_json_string(text, out);
      ASSERT_EQ(out, "kept" + reference::json_string(text)) << length << " " << density;
    }
  }
}

}  // namespace
}  // namespace driftbox::json

namespace driftbox::json {
namespace {

using testing::Escaping;

// The bytes between a JSON string's quotes that the full parse reads as text.
std::string unescaped_by_parse(std::string_view raw) {
  Value value;
  EXPECT_TRUE(Parser(Parsing::full).parse("\"" + std::string(raw) + "\"", value)) << raw;
  const std::string* text = value.as_string();
  return text ? *text : "<not a string>";
}

std::string piece(std::string_view text) {
  std::string out;
  append_escaped_piece(text, out);
  return out;
}

TEST(CompactEscapes, WhatTheCompactWriterWritesAndNothingElse) {
  struct Case {
    std::string raw;
    bool compact;
  };
  std::vector<Case> cases = {
      {"", true},
      {"plain text, caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F / < > '", true},
      {R"(\")", true},
      {R"(\\)", true},
      {R"(\b)", true},
      {R"(\t)", true},
      {R"(\n)", true},
      {R"(\f)", true},
      {R"(\r)", true},
      {R"(a\"b\\c\bd\te\nf\fg\rh\u0000i\u001bj\u001f)", true},
      {R"(ends right after an escape\n)", true},
      {R"(ends right after an escape\u0001)", true},
      {R"(ends right after an escape\\)", true},
      {R"(\\n)", true},  // an escaped backslash, then a plain n
      {R"(\/)", false},
      {R"(a/b\/c)", false},
      {R"(\u001B)", false},  // uppercase hex
      {R"(\u001F)", false},
      {R"(\u000B)", false},
      {R"(\u007f)", false},
      {R"(\u0020)", false},
      {R"(\u0041)", false},
      {R"(\u00e9)", false},
      {R"(\u00E9)", false},
      {R"(\u0022)", false},
      {R"(\u005c)", false},
      {R"(\u2028)", false},
      {R"(\u0100)", false},
      {R"(\u1001)", false},
      {R"(\ud83d\ude00)", false},
      {R"(\uD83D\uDE00)", false},
      {R"(ok\n then \u00e9 late)", false},
      {R"(\u00e9 early, then ok\n)", false},
  };
  // Each byte below 0x20: \u00xx is its compact form unless it has a two-character escape.
  for (int byte = 0; byte < 0x20; ++byte) {
    char raw[16];
    std::snprintf(raw, sizeof raw, "\\u%04x", byte);
    const bool short_escape =
        byte == 0x08 || byte == 0x09 || byte == 0x0a || byte == 0x0c || byte == 0x0d;
    cases.push_back({raw, !short_escape});
    cases.push_back({std::string("x") + raw + "y", !short_escape});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(is_compact_escaped(c.raw), c.compact);
    // The definition: the compact writer gives these very bytes for the text they stand for.
    EXPECT_EQ(piece(unescaped_by_parse(c.raw)) == c.raw, c.compact);
  }
}

// Random texts from characters that every escape and width of UTF-8 stand for.
class Texts {
 public:
  std::string text(std::size_t length) {
    static const std::vector<std::string> alphabet = [] {
      std::vector<std::string> chars = {"a",
                                        "z",
                                        " ",
                                        "/",
                                        "<",
                                        "\"",
                                        "\\",
                                        "\x7F",
                                        "\xC2\x85",
                                        "\xC3\xA9",
                                        "\xE2\x80\xA8",
                                        "\xE2\x82\xAC",
                                        "\xF0\x9F\x98\x80"};
      for (char c = 0; c < 0x20; ++c) chars.emplace_back(1, c);
      return chars;
    }();
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[next() % alphabet.size()];
    return out;
  }
  std::size_t next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state_ >> 33);
  }

 private:
  std::uint64_t state_ = 99;
};

// An empty view without bytes behind it (a text a message does not have) is the empty text.
TEST(CompactEscapes, AnEmptyViewWithoutBytes) {
  EXPECT_TRUE(is_compact_escaped(std::string_view()));
}

TEST(CompactEscapes, HoldsForWhatTheWriterWritesAndOnlyForThat) {
  Texts texts;
  for (std::size_t length : {0u, 1u, 2u, 5u, 17u, 64u, 200u, 3000u}) {
    for (int round = 0; round < 40; ++round) {
      const std::string text = texts.text(length);
      const std::string compact = piece(text);
      ASSERT_EQ("\"" + compact + "\"", reference::json_string(text));
      ASSERT_TRUE(is_compact_escaped(compact)) << compact;
      // The same text written with needless escapes, and with one needless escape put among
      // the compact ones: each is compact exactly when the writer would give those bytes.
      const std::string needless = testing::escaped(text, Escaping::needless);
      ASSERT_EQ(unescaped_by_parse(needless), text);
      ASSERT_EQ(is_compact_escaped(needless), piece(text) == needless) << needless;
      const std::string_view extras[] = {"\\/",     "\\u00e9", "\\u000A",        "\\u0009",
                                         "\\u001B", "\\u0020", "\\ud83d\\ude00", "\\u0001",
                                         "\\\\"};
      const std::string_view extra = extras[texts.next() % std::size(extras)];
      // Between two whole escapes or characters: after the compact form of a prefix.
      const std::string head = texts.text(texts.next() % 4);
      const std::string mixed = piece(head) + std::string(extra) + compact;
      const std::string meant = unescaped_by_parse(mixed);
      ASSERT_EQ(is_compact_escaped(mixed), piece(meant) == mixed) << mixed;
    }
  }
}

// The search takes 64 bytes at a time: an escape is judged the same wherever it falls, across
// a block's end included, and the second backslash of an escaped backslash never starts one.
TEST(CompactEscapes, EscapesAnywhereInTheSearchedBlocks) {
  const std::string_view escapes[] = {"\\n",     "\\\\",    "\\\\u00e9",     "\\\\/",
                                      "\\u0001", "\\u001f", "\\u00e9",       "\\u001B",
                                      "\\/",     "\\\"",    "\\ud83d\\ude00"};
  const std::string tails[] = {"", "x", std::string(70, 'y') + "\\t", std::string(130, 'z')};
  for (std::size_t offset = 0; offset < 140; ++offset) {
    for (std::string_view escape : escapes) {
      for (const std::string& tail : tails) {
        const std::string raw = std::string(offset, 'a') + std::string(escape) + tail;
        SCOPED_TRACE(raw);
        ASSERT_EQ(is_compact_escaped(raw), piece(unescaped_by_parse(raw)) == raw);
        // A needless escape far after a compact one.
        const std::string late = raw + std::string(offset, 'b') + "\\/";
        ASSERT_FALSE(is_compact_escaped(late));
      }
    }
  }
}

TEST(CompactEscapes, UnescapingGivesBackTheText) {
  Texts texts;
  for (std::size_t length : {0u, 1u, 3u, 64u, 1000u, 70000u}) {
    const std::string text = texts.text(length);
    for (const Escaping how : {Escaping::compact, Escaping::needless}) {
      std::string out = "kept";
      append_unescaped(testing::escaped(text, how), out);
      ASSERT_EQ(out, "kept" + text) << length;
    }
  }
}

// The written bytes that stand for a text's first bytes are those of that part of the text
// written alone, wherever the escapes fall against the blocks the search takes.
TEST(CompactEscapes, WrittenPrefixesStandForTheFirstBytes) {
  Texts texts;
  for (const std::size_t length : {0u, 1u, 7u, 100u, 300u}) {
    const std::string text = texts.text(length);
    const std::string written = piece(text);
    for (std::size_t size = 0; size <= text.size() + 2; ++size) {
      const std::size_t prefix = written_prefix_size(written, size);
      ASSERT_EQ(written.substr(0, prefix), piece(text.substr(0, size))) << written << " " << size;
    }
  }
}

// A view of a string gives its written form whichever way the line escapes it and whichever
// parse read the line; only a string the quick parse read in compact form is given in place,
// whatever the line's other strings and keys are (the quick parse knows when all of them are).
TEST(CompactEscapes, ViewsGiveTheWrittenFormOnEitherParse) {
  Texts random;
  const std::string texts[] = {
      "",
      "plain",
      "a/b",  // needlessly escaped, "\/" is its only escape
      "caf\xC3\xA9 <b>/x</b> \"q\" \\ \t\n\r\b\f\x01\x1B\x1F \xF0\x9F\x98\x80 \xE2\x80\xA8",
      // Escapes across the 64-byte blocks the quick parse reads.
      std::string(70, '<') + "\n" + random.text(300),
  };
  for (const std::string& text : texts) {
    const std::string want = piece(text);
    for (const Escaping how : {Escaping::compact, Escaping::needless}) {
      // Escaped as the compact writer would not: another string, a key.
      for (const std::string_view others : {"", R"(,"o":"a\/b")", R"(,"\u006f":"o")"}) {
        const std::string line =
            R"({"n":1,"s":)" + testing::quoted(text, how) + std::string(others) + R"(,"a":[2]})";
        const std::string padded = line + std::string(PADDING, ' ');
        for (const Parsing parsing : {Parsing::quick, Parsing::full}) {
          SCOPED_TRACE(line.substr(0, 120) + (parsing == Parsing::quick ? " quick" : " full"));
          Parser parser(parsing);
          const View view = parser.view_padded(padded.data(), line.size());
          ASSERT_TRUE(view);
          std::string out = "kept";
          EXPECT_TRUE(view.find("s").append_escaped(out));
          EXPECT_EQ(out, "kept" + want);
          const std::optional<std::string_view> in_place = view.find("s").escaped_in_place();
          // A needless form that happens to be compact (a text with nothing to escape) is too.
          const bool compact_bytes = testing::escaped(text, how) == want;
          if (parsing == Parsing::quick && compact_bytes) {
            ASSERT_TRUE(in_place);
            EXPECT_EQ(*in_place, want);
            // In place: the bytes of the line itself.
            EXPECT_GE(in_place->data(), padded.data());
            EXPECT_LE(in_place->data() + in_place->size(), padded.data() + line.size());
          } else {
            EXPECT_FALSE(in_place) << *in_place;
          }
          // Not strings: nothing appended, nothing in place.
          for (const std::string_view key : {"n", "a", "missing"}) {
            std::string none = "kept";
            EXPECT_FALSE(view.find(key).append_escaped(none));
            EXPECT_EQ(none, "kept");
            EXPECT_FALSE(view.find(key).escaped_in_place());
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace driftbox::json
