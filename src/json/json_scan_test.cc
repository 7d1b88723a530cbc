// The quick parse of a line against the full one: the same lines accepted, the same values seen
// through the views, whatever the line holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_scan.h"

#include "json/json.h"

namespace driftbox::json {
namespace {

// What a reader can see of a view, walked along the shape the full parse gives: kinds, strings,
// members looked up by the keys that are there (and one that is not), elements in order.
void describe(const View& view, const Value& shape, std::string& out) {
  out += "<" + std::to_string(static_cast<int>(view.kind())) + (view.is_true() ? "T" : "") + ">";
  if (const std::optional<std::string_view> text = view.string()) {
    out += "\"" + std::string(*text) + "\"";
    std::string appended;
    EXPECT_TRUE(view.append_string(appended));
    EXPECT_EQ(appended, *text);
    // Its size as the view knows it before unescaping, and its written form.
    EXPECT_EQ(view.string_head(0)->size, text->size());
    std::string written;
    EXPECT_TRUE(view.append_escaped(written));
    std::string expected;
    append_escaped_piece(*text, expected);
    EXPECT_EQ(written, expected);
  }
  if (const Object* object = shape.as_object()) {
    for (const auto& [key, member] : *object) {
      out += key + ":";
      describe(view.find(key), member, out);
    }
    EXPECT_FALSE(view.find("\x01none").present());
    // All of them in one walk, in another order, with one twice and one that is not there, find
    // what each finds on its own.
    std::vector<std::string_view> keys = {"\x01none"};
    for (const auto& [key, member] : *object) keys.insert(keys.begin(), key);
    keys.push_back(keys.front());
    std::vector<View> found(keys.size());
    view.find_members(keys, found);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::string alone, together;
      view.find(keys[k]).append_compact_json(alone);
      found[k].append_compact_json(together);
      EXPECT_EQ(together, alone) << keys[k];
    }
  }
  if (const Array* array = shape.as_array()) {
    std::size_t index = 0;
    view.for_each_element([&](const View& element) {
      ASSERT_LT(index, array->size());
      describe(element, (*array)[index++], out);
    });
    EXPECT_EQ(index, array->size());
  }
  view.append_compact_json(out);
}

// The line as it lies in a file: followed by other bytes, not zeros.
std::string in_file(const std::string& line) {
  return line + "\"\\]}0e-9.1,\"{[nul" + std::string(PADDING, 'x');
}

struct Seen {
  bool accepted = false;
  std::string described;
};

Seen read_with(Parser& parser, const std::string& line, const Value& shape) {
  const std::string bytes = in_file(line);
  const View view = parser.view_padded(bytes.data(), line.size());
  Seen seen{view.present(), {}};
  if (seen.accepted) {
    EXPECT_EQ(view.to_value(), shape);
    describe(view, shape, seen.described);
  }
  return seen;
}

// The line as one of the lines of a chunk read together, walked over the first stage's indexes
// however short it is: what the walk saw, when it took the line. A line the walk does not vouch
// for is left to be read alone (the reader does), never passed over.
Seen read_together(const std::string& line, const Value& shape) {
  Seen seen;
  if (line.find('\n') != std::string::npos || line.size() + 1 >= QUICK_PARSE_FROM) return seen;
  const LineWalkFrom walk(0);
  Parser together;
  const std::string chunk = line + "\n";
  const std::string bytes = in_file(chunk);
  const std::size_t stop = together.view_lines_padded(bytes.data(), chunk.size(),
                                                      [&](std::string_view, const View& view) {
                                                        seen.accepted = true;
                                                        EXPECT_EQ(view.to_value(), shape);
                                                        describe(view, shape, seen.described);
                                                        return true;
                                                      });
  if (line.find_first_not_of(" \t\r") != std::string::npos) {
    EXPECT_EQ(stop, seen.accepted ? chunk.size() : 0);
  }
  return seen;
}

// The quick parse, unbounded and with room for only a few values (a line of more goes to the
// full parse, as one the system has no memory for does), and folding arrays from their first
// scalar or two on, against the full parse.
void expect_same_both_ways(const std::string& line,
                           std::initializer_list<std::size_t> limits = {SIZE_MAX, 1, 3, 8}) {
  SCOPED_TRACE(line.substr(0, 200));
  Parser reference(Parsing::full);
  Value shape;
  const bool parses = reference.parse(line, shape);
  const Seen b = read_with(reference, line, shape);
  EXPECT_EQ(b.accepted, parses);
  std::vector<scan::Room> rooms;
  for (const std::size_t max_values : limits) rooms.push_back({max_values, scan::FOLD_ARRAYS_FROM});
  rooms.push_back({SIZE_MAX, 1});
  rooms.push_back({8, 2});
  for (const scan::Room& room : rooms) {
    SCOPED_TRACE(std::to_string(room.max_values) + " values, folding from " +
                 std::to_string(room.fold_arrays_from));
    const QuickScanLimit limit(room.max_values);
    const QuickScanFolding folding(room.fold_arrays_from);
    Parser quick(Parsing::quick);
    const Seen a = read_with(quick, line, shape);
    EXPECT_EQ(a.accepted, parses);
    EXPECT_EQ(a.described, b.described);
  }
  const Seen c = read_together(line, shape);
  if (c.accepted) {
    EXPECT_EQ(c.described, b.described);
  }
  EXPECT_TRUE(parses || !c.accepted);
}

// How many values a parsed value holds, itself and keys included: what the scan makes nodes of.
std::size_t values_in(const Value& value) {
  std::size_t n = 1;
  if (const Array* array = value.as_array()) {
    for (const Value& element : *array) n += values_in(element);
  }
  if (const Object* object = value.as_object()) {
    for (const auto& member : *object) n += 1 + values_in(member.second);
  }
  return n;
}

std::string nested(int levels, const std::string& inner) {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(QuickParse, AcceptsWhatTheFullParseAcceptsAndSeesTheSame) {
  const std::vector<std::string> lines = {
      // Accepted.
      R"({"type":"user","message":{"role":"user","content":"hi"},"isSidechain":false})",
      R"({"a":1,"a":"two"})",
      R"({"a":{"b":1},"a":[2],"c":null})",
      R"({"typ\u0065":"x","type":"y"})",
      R"({"type":"y","typ\u0065":"x"})",
      R"({"\"":1,"\\":2,"":3})",
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0000\u001f\u00e9\u20ac\uFFFF")",
      R"("\ud83d\ude00 and \uD83D\uDE00")",
      "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
      R"([0,-0,1.5,-1.5e-7,1E+2,2e-2,123456789012345678,-123456789012345678])",
      R"([1234567890123456789,18446744073709551615,18446744073709551616,-9223372036854775809])",
      R"([1e280,1.7976931348623157e308,0.1e-300,5e-324,1e-400,12345678901234567890e10])",
      "[true,false,null]",
      "  {\t\"a\" :\r[ ] , \"b\" : { } }  ",
      "[]",
      "{}",
      "\"\"",
      "7",
      nested(100, "1"),
      nested(101, "{\"a\":[]}"),
      nested(127, ""),
      // A long string with escapes at and around the 64-byte blocks the scan reads.
      "\"" + std::string(62, 'a') + "\\n" + std::string(61, 'b') + "\\u00e9" +
          std::string(60, 'c') + "\\ud83d\\ude00" + std::string(70, 'd') + "\\\\\"",
      "{\"k\":\"" + std::string(63, 'x') + "\",\"l\":\"" + std::string(64, 'y') + "\"}",
      // Strings rewritten into written form when walked, then something the walk leaves to the
      // full parse: the line as it was is parsed.
      R"({"k":"caf\u00e9 \/","n":12345678901234567890123})",
      R"({"k":"\u00E9\u001B","m":[1,"\ud800\u0041"]})",
      R"({"\u006b":"\/","k":"\n","l":"\uD83D\uDE00","m":{"\/":[null,"\u0022"]},"n":-0.5})",
      // Keys of sizes around 64 bytes, one of them repeated (written another way).
      "{\"" + std::string(62, 'k') + "\":1,\"" + std::string(63, 'k') + "\":2,\"" +
          std::string(64, 'k') + "\":3,\"" + std::string(70, 'k') + "\":4,\"" +
          std::string(69, 'k') + "\\u006b\":5,\"k\":6}",
      // Refused.
      "",
      "   ",
      "{} x",
      "{\"a\":1}{\"b\":2}",
      "{\"a\":1",
      "[1,]",
      "{,}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{1:2}",
      "[1 2]",
      "tru",
      "truex",
      "[true1]",
      "nul",
      "NaN",
      "01",
      "1.",
      ".5",
      "-",
      "1e",
      "1e+",
      "+1",
      "1e400",
      "-1e400",
      "123456789012345678901234567890e300",
      // Too big for a double, however they are written.
      std::string(310, '9'),
      "-" + std::string(310, '9'),
      std::string(400, '1') + ".5",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\ud800x")",
      R"("\ud800\")",
      R"("\x")",
      R"("\u12")",
      R"("\uZZZZ")",
      "\"a\tb\"",
      std::string("\"a\0b\"", 5),
      "\"abc",
      "\"abc\\\"",
      // Its last byte a backslash, and the padding after it a quote that would end the escape.
      "\"abc\\",
      "\"\xFF\"",
      "\"\xC3\"",
      "\xEF\xBB\xBF{}",
      nested(128, ""),
      nested(100000, ""),
  };
  for (const std::string& line : lines) expect_same_both_ways(line);
  // Each escape with its backslash at, before and after the last byte of the scan's first block,
  // so that its letter is the next block's first byte: a quote or backslash there belongs to
  // the escape, not to the string's end or to an escape of its own.
  for (const std::string_view escape :
       {"\\\"", "\\\\", "\\n", "\\/", "\\u00e9", "\\ud83d\\ude00"}) {
    for (std::size_t before = 60; before <= 66; ++before) {
      for (const std::string& line :
           {"\"" + std::string(before, 'a') + std::string(escape) + "\"",
            "[\"" + std::string(before, 'a') + std::string(escape) + "b\"]"}) {
        expect_same_both_ways(line);
        // Taken by the scan itself, not by the full parse after it gave up.
        const std::string bytes = in_file(line);
        scan::Line scanned;
        EXPECT_TRUE(scan::scan_line(bytes.data(), line.size(), scanned)) << line;
      }
    }
  }
  // Runs of backslashes, odd and even, across the same boundary and in one block: each second
  // backslash of a run is escaped, and an odd run escapes the quote or letter after it.
  for (std::size_t run = 1; run <= 7; ++run) {
    for (std::size_t before = 55; before <= 66; ++before) {
      const std::string backslashes(run, '\\');
      for (const std::string& line :
           {"[\"" + std::string(before, 'a') + backslashes + "\"x\"]",
            "[\"" + std::string(before, 'a') + backslashes + "n\",\"" + backslashes + "\\\"]",
            "\"" + backslashes + std::string(before, 'a') + backslashes + "\\\""}) {
        expect_same_both_ways(line);
        Value shape;
        if (!Parser(Parsing::full).parse(line, shape)) continue;
        const std::string bytes = in_file(line);
        scan::Line scanned;
        EXPECT_TRUE(scan::scan_line(bytes.data(), line.size(), scanned)) << line;
      }
    }
  }
}

// Lines of many tiny values, where the scan holds the most nodes for its bytes: given room for
// one value fewer than the line holds it gives up and lets go of its nodes, and the full parse
// reads the line; with room for them all it takes the line. Either way the views see the same.
TEST(QuickParse, ALineOfMoreValuesThanItsRoomGoesToTheFullParse) {
  std::string numbers = "[", nested = "[", members = "{", record;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i % 10);
    numbers += (i > 0 ? "," : "") + n;
    nested += (i > 0 ? "," : "") + (i % 3 == 0 ? "[" + n + ",[],[" + n + "]]" : n);
    members += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":" + (i % 2 ? "true" : "[0,{}]");
  }
  numbers += "]";
  nested += "]";
  members += "}";
  // A record as a reader meets it: the tiny values in members it does not read, its text among
  // them with escapes.
  record = R"({"type":"user","x":)" + numbers +
           R"(,"message":{"content":"caf\u00e9 \"ok\""},"y":)" + members + R"(,"z":)" + nested +
           "}";
  for (const std::string* line : {&numbers, &nested, &members, &record}) {
    SCOPED_TRACE(line->substr(0, 80));
    Value shape;
    ASSERT_TRUE(Parser(Parsing::full).parse(*line, shape));
    const std::size_t values = values_in(shape);
    ASSERT_GT(values, 3000u);
    const std::string bytes = in_file(*line);
    scan::Line scanned;
    EXPECT_FALSE(scan::scan_line(bytes.data(), line->size(), scanned, {values - 1, SIZE_MAX}));
    EXPECT_EQ(scanned.capacity(), 0u);
    ASSERT_TRUE(scan::scan_line(bytes.data(), line->size(), scanned, {values, SIZE_MAX}));
    EXPECT_EQ(scanned.size(), values);
    EXPECT_LE(scanned.capacity(), scan::most_values(line->size()));
    expect_same_both_ways(*line, {SIZE_MAX, values, values - 1, 1000});
  }
  // Every value but the first has a byte of its own and the comma, colon or bracket before it:
  // the room the scan gives a line of n bytes, n / 2 + 2 values, is never too small.
  for (const std::string line : {"1", "\"\"", "[]", "[1]", "[[]]", "[1,1]", "{\"\":1}",
                                 "[[],[],{}]", "{\"\":[],\"a\":{}}", "[1,[2,[3,[]]]]"}) {
    SCOPED_TRACE(line);
    Value shape;
    ASSERT_TRUE(Parser(Parsing::full).parse(line, shape));
    const std::string bytes = in_file(line);
    scan::Line scanned;
    ASSERT_TRUE(scan::scan_line(bytes.data(), line.size(), scanned, {SIZE_MAX, SIZE_MAX}));
    EXPECT_EQ(scanned.size(), values_in(shape));
    EXPECT_LE(scanned.size(), scan::most_values(line.size()));
  }
}

// An array whose first elements are all numbers, true, false or null is folded: its elements
// get no nodes, the rest of it is only checked, and a view walking it sees what the full parse
// sees. An element that is not a scalar after the fold gives the line up to the full parse.
TEST(QuickParse, ArraysOfScalarsAreFoldedAndStillReadTheSame) {
  struct Case {
    std::string line;
    std::size_t fold_from;
    bool scanned;       // taken by the scan itself
    std::size_t nodes;  // then, how many it holds
  };
  const std::vector<Case> cases = {
      {"[1,2,3]", 1, true, 1},
      {"[1,2,3]", 3, true, 1},
      {"[1,2,3]", 4, true, 4},
      {"[ 1 , 2 ,\t3 ]", 2, true, 1},
      {"[-0.5e3,true,false,null,0]", 2, true, 1},
      {"[ ]", 1, true, 1},
      {"[1,\"a\"]", 1, false, 0},
      {"[1,[2]]", 1, false, 0},
      {"[1,{}]", 1, false, 0},
      {"[1,\"a\"]", 2, true, 3},
      {"[\"a\",1,2,3]", 1, true, 5},
      {"[[1,2,3],4,5]", 2, true, 4},
      {"[1,2,3,12345678901234567890]", 2, false, 0},
      {R"({"x":[1,2,3,4,5],"message":{"content":"caf\u00e9"},"y":[[0,0,0],[]]})", 3, true, 11},
      // Malformed after the fold: the full parse refuses them too.
      {"[1,2,3,]", 2, false, 0},
      {"[1,2,3 4]", 2, false, 0},
      {"[1,2,01]", 2, false, 0},
      {"[1,2,tru]", 2, false, 0},
      {"[1,2,3", 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " folding from " + std::to_string(c.fold_from));
    const std::string bytes = in_file(c.line);
    scan::Line scanned;
    ASSERT_EQ(scan::scan_line(bytes.data(), c.line.size(), scanned, {SIZE_MAX, c.fold_from}),
              c.scanned);
    if (c.scanned) {
      EXPECT_EQ(scanned.size(), c.nodes);
    }
    const QuickScanFolding folding(c.fold_from);
    expect_same_both_ways(c.line);
  }
  // Long runs of plain integers, which are checked 64 bytes at a time, with one element that
  // such a block must not pass over at each place around a block's edges: the full parse decides
  // whether the line is accepted, and what it holds.
  std::string integers;
  for (int i = 0; i < 60; ++i) {
    integers += i % 7 == 0 ? "123456789012345678," : i % 3 == 0 ? "0," : std::to_string(i) + ",";
  }
  for (const std::string odd : {"01", "1234567890123456789", "", "-1", "1.5", " 1", "1e2", "00",
                                "0", "\"x\"", "[]", "true"}) {
    for (std::size_t at = 0; at < 140; ++at) {
      std::string line = "[" + integers.substr(0, at);
      // Within a number, the odd element is appended to it.
      line += odd + "," + integers.substr(at) + "9]";
      expect_same_both_ways(line, {SIZE_MAX});
    }
  }
  // A record as a reader meets it, 17,000 single digits in a member it does not read: a few
  // nodes, whatever the digits.
  std::string record = R"({"type":"user","samples":[)";
  for (int i = 0; i < 17000; ++i) record += std::to_string(i % 10) + ",";
  record += R"(0],"message":{"content":"hi"}})";
  const std::string bytes = in_file(record);
  scan::Line scanned;
  ASSERT_TRUE(scan::scan_line(bytes.data(), record.size(), scanned));
  EXPECT_EQ(scanned.size(), 9u);
  expect_same_both_ways(record);
}

// The long lines of a chunk read together are walked over the first stage's indexes, their
// strings seen in written form: as the line holds them where it holds them so, rewritten into it
// where it escapes otherwise, whichever escape falls at whichever place of a block. Both read the
// same as alone.
TEST(QuickParse, LongLinesTakenTogetherAreWalkedInWrittenForm) {
  // Each escape and the written form of what it stands for.
  const std::pair<std::string_view, std::string_view> escapes[] = {
      {"\\n", "\\n"},
      {"\\\\", "\\\\"},
      {"\\\"", "\\\""},
      {"\\u001b", "\\u001b"},
      {"\\\\\\\"", "\\\\\\\""},
      {"\\\\\\\\\\n", "\\\\\\\\\\n"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\/", "/"},
      {"\\u001B\\u000A\\u0022\\u005c\\u007f", "\\u001b\\n\\\"\\\\\x7F"},
      {"\\uD83D\\ude00\\u20AC", "\xF0\x9F\x98\x80\xE2\x82\xAC"},
  };
  std::vector<std::string> written;    // each line's "k" in written form
  std::vector<std::string> chunks(1);  // lines read together, well below 256 KB each
  for (const auto& [escape, written_escape] : escapes) {
    for (std::size_t at = 0; at < 140; ++at) {
      // The blocks a string is read in start at its first backslash.
      const std::string head = "\\t" + std::string(at, 'a');
      const std::string raw = head + std::string(escape) + std::string(1100, 'b');
      const std::string line = R"({"k":")" + raw + R"(","n":[1,-2.5e3,true,null,{}],")" +
                               raw.substr(0, head.size() + escape.size()) + R"(":"v"})";
      expect_same_both_ways(line, {SIZE_MAX});
      if (chunks.back().size() > 100000) chunks.emplace_back();
      chunks.back() += line + "\n";
      written.push_back(head + std::string(written_escape) + std::string(1100, 'b'));
    }
  }
  Parser together;
  std::size_t seen = 0;
  for (const std::string& chunk : chunks) {
    const std::string bytes = in_file(chunk);
    const std::size_t stop = together.view_lines_padded(
        bytes.data(), chunk.size(), [&](std::string_view, const View& view) {
          const std::optional<std::string_view> in_place = view.find("k").escaped_in_place();
          EXPECT_EQ(in_place, std::optional<std::string_view>(written[seen])) << written[seen];
          ++seen;
          return true;
        });
    EXPECT_EQ(stop, chunk.size());
  }
  EXPECT_EQ(seen, written.size());
}

TEST(QuickParse, StringHeadsUnescapeNoMoreThanAsked) {
  // 20,000 characters, one escape every few bytes, two- to four-byte characters among them.
  std::string raw, text;
  for (int i = 0; i < 2000; ++i) {
    raw += "ab\\n\\u00e9\\\"\xE2\x82\xAC\\ud83d\\ude00";
    text += "ab\n\xC3\xA9\"\xE2\x82\xAC\xF0\x9F\x98\x80";
  }
  const std::string bytes = in_file("\"" + raw + "\"");
  for (const Parsing how : {Parsing::quick, Parsing::full}) {
    Parser parser(how);
    const View view = parser.view_padded(bytes.data(), raw.size() + 2);
    for (const std::size_t at_least :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{10003}, text.size() - 1,
          text.size(), text.size() + 1}) {
      SCOPED_TRACE(at_least);
      const std::optional<View::StringHead> head = view.string_head(at_least);
      ASSERT_TRUE(head);
      EXPECT_EQ(head->size, text.size());
      EXPECT_TRUE(std::string_view(text).starts_with(head->head));
      EXPECT_GE(head->head.size(), std::min(at_least, text.size()));
      // The quick parse stops at the character that reaches the limit.
      if (how == Parsing::quick) {
        EXPECT_LE(head->head.size(), at_least + 3);
      }
    }
  }
}

// The root's last "type", as the readers see it: a string, or nothing.
std::optional<std::string> root_type(std::string_view line) {
  Value value;
  if (!Parser(Parsing::full).parse(line, value)) return std::nullopt;
  const std::string* type = value.string_at("type");
  return type ? std::optional<std::string>(*type) : std::nullopt;
}

// Lines taken together with a rule of kept lines: every line whose root "type" is kept is visited
// as without the rule; the lines passed over are those whose bytes make it plain that it is not
// (escapes in keys or in the value leave a line to the parse), short lines and walked ones alike.
TEST(QuickParse, LinesSurelyNotKeptArePassedOverUnparsed) {
  struct Case {
    std::string line;
    bool passed_over;  // with the rule on
  };
  const std::string long_text(2000, 'x');  // walked when taken together
  // Two hundred structurals: a line is told by the "type" it names among its first few dozen.
  std::string many = "[1";
  for (int i = 0; i < 99; ++i) many += ",1";
  many += "]";
  const std::vector<Case> cases = {
      {R"({"type":"user","a":1})", false},
      {R"({"type":"assistant","message":{"type":"x"}})", false},
      {R"({"type":"summary","a":[1,{"type":"user"}]})", true},
      {R"({"a":{"type":"user"},"type":"other"})", true},
      {R"({"message":{"type":"user"}})", true},  // no "type" of its own
      {R"({"type":1})", true},
      {R"({"type":null,"b":"user"})", true},
      {R"({"type":{"type":"user"}})", true},
      {R"(["type","user"])", true},
      {R"("user")", true},
      {R"({ "type" : "other" , "x" : "type" })", true},
      // Of repeated keys the last one counts.
      {R"({"type":"other","type":"user"})", false},
      {R"({"type":"user","type":"other"})", false},  // kept as soon as seen: harmless
      {R"({"type":"other","type":"other2"})", true},
      // Escapes leave the line to the parse, whatever they stand for.
      {R"({"typ\u0065":"other"})", false},
      {R"({"t\"":1,"type":"other"})", false},
      {R"({"type":"us\u0065r"})", false},
      {R"({"type":"oth\u0065r"})", false},
      {R"({"type":"other","t":")" + long_text + R"(\n"})", true},
      {R"({"type":"user","t":")" + long_text + R"("})", false},
      {R"({"t":")" + long_text + R"(","type":"other"})", true},
      {R"({"type":"usera"})", true},
      {R"({"type":"use"})", true},
      {R"({"type":""})", true},
      // A "type" named late is left to the parse, one outside the rule named early is not.
      {R"({"a":)" + many + R"(,"type":"other"})", false},
      {R"({"a":)" + many + R"(,"type":"user"})", false},
      {R"({"type":"other","a":)" + many + R"(})", true},
      {R"({"type":"other","a":)" + many + R"(,"type":"user"})", false},
  };
  constexpr std::array<std::string_view, 2> VALUES = {"user", "assistant"};
  for (const bool on : {true, false}) {
    std::string chunk;
    for (const Case& c : cases) chunk += c.line + "\n";
    const std::string bytes = in_file(chunk);
    KeptLines kept{"type", VALUES, on};
    Parser together;
    std::vector<std::string> visited;
    const std::size_t stop = together.view_lines_padded(
        bytes.data(), chunk.size(),
        [&](std::string_view line, const View& view) {
          // The views of the lines visited are those of the lines alone.
          Value alone;
          EXPECT_TRUE(Parser(Parsing::full).parse(line, alone));
          EXPECT_EQ(view.to_value(), alone);
          visited.emplace_back(line);
          return true;
        },
        &kept);
    EXPECT_EQ(stop, chunk.size());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line.substr(0, 60));
      // A line the rule passes over is one the readers do nothing with.
      if (c.passed_over) {
        const std::optional<std::string> type = root_type(c.line);
        EXPECT_TRUE(!type || (*type != "user" && *type != "assistant"));
      }
      if (!on || !c.passed_over) expected.push_back(c.line);
    }
    EXPECT_EQ(visited, expected) << on;
  }
}

}  // namespace
}  // namespace driftbox::json
