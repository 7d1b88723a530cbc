// Parsing one JSON value into the program's value model. The only file that sees simdjson's
// parser. Where a measured gain needs simdjson's insides (the first stage's indexes and the
// parser's two stages driven by hand, the document's tape read directly), each use says so and
// names the versions it was checked against: 3.0.1 and 3.12.3, the versions CMakeLists.txt
// accepts and the tests run on. Every rule of what a line parses to that simdjson's versions
// decide differently (a byte-order mark, integers beyond 64 bits, the nesting limit) is decided
// here.
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/text.h"
#include "json/json.h"
#include "json/json_bytes.h"
#include "json/json_scan.h"

namespace driftbox::json {

static_assert(PADDING >= simdjson::SIMDJSON_PADDING);

// The headers are of a version the insides below were checked against (CMakeLists.txt refuses
// any other when it finds simdjson; this holds a build that found its headers otherwise).
constexpr int SIMDJSON_VERSION_NUMBER = simdjson::SIMDJSON_VERSION_MAJOR * 10000 +
                                        simdjson::SIMDJSON_VERSION_MINOR * 100 +
                                        simdjson::SIMDJSON_VERSION_REVISION;
static_assert(SIMDJSON_VERSION_NUMBER == 30001 || SIMDJSON_VERSION_NUMBER == 31203,
              "driftbox is known to work with simdjson 3.0.1 and 3.12.3 only");

namespace {

// Lines taken together are walked over the first stage's indexes from this long on: where the
// second stage's time goes into long strings, which it copies and unescapes.
constexpr std::size_t WALK_FROM = 1024;

// After a line taken together with others that the walk over the first stage's indexes gave
// up on, so many lines go straight to the second stage.
constexpr std::size_t WALK_PAUSE = 64;

// 127 levels of nested arrays and objects parse, 128 fail.
constexpr std::size_t MAX_DEPTH = 128;

// The depth the parser is allocated for. simdjson's max_depth counts the containers that hold
// something, not an empty one inside them (3.0.1 and 3.12.3 alike: at max_depth 128, 128 nested
// arrays parse when the innermost is empty, 128 objects around a number do not), so no setting
// gives 127 and 128 exactly. What it accepts at 127 nests at most 127 levels, an empty container
// included; what it refuses for depth may still nest only 127, and is parsed again at MAX_DEPTH
// and counted here (nests_below_limit).
constexpr std::size_t PARSER_DEPTH = MAX_DEPTH - 1;

static_assert(sizeof(simdjson::dom::element) == 16 && alignof(simdjson::dom::element) <= 8 &&
              std::is_trivially_copyable_v<simdjson::dom::element>);

// simdjson's insides, as 3.0.1 and 3.12.3 lay them out: what a dom::element holds (its
// tape_ref), its document and the index of its entry on the document's tape. Its entries: the
// kind in the top byte, below it an index or an offset (TAPE_PAYLOAD). Only View::find_members
// reads them.
struct TapePlace {
  const simdjson::dom::document* document;
  std::size_t index;
};
static_assert(sizeof(TapePlace) == sizeof(simdjson::dom::element));
constexpr std::uint64_t TAPE_PAYLOAD = 0x00FFFFFFFFFFFFFF;

simdjson::dom::element element_of(const unsigned char* storage) {
  simdjson::dom::element element;
  std::memcpy(static_cast<void*>(&element), storage, sizeof element);
  return element;
}

void convert(simdjson::dom::element element, Value& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      Array array;
      simdjson::dom::array source = element.get_array().value_unsafe();
      array.reserve(source.size());
      for (simdjson::dom::element child : source) {
        array.emplace_back();
        convert(child, array.back());
      }
      out = Value(std::move(array));
      return;
    }
    case element_type::OBJECT: {
      std::vector<Object::Member> members;
      simdjson::dom::object source = element.get_object().value_unsafe();
      members.reserve(source.size());
      for (simdjson::dom::key_value_pair field : source) {
        // The value made in place, not moved in: moving an empty value made GCC 12 on aarch64
        // warn that the variant inside may be used uninitialized.
        members.emplace_back(std::piecewise_construct, std::forward_as_tuple(field.key),
                             std::forward_as_tuple());
        convert(field.value, members.back().second);
      }
      out = Value(Object::from_unsorted(std::move(members)));
      return;
    }
    case element_type::INT64: {
      const std::int64_t n = element.get_int64().value_unsafe();
      // Non-negative literals are unsigned; the parser reports small ones as signed.
      out = n >= 0 ? Value(static_cast<std::uint64_t>(n)) : Value(n);
      return;
    }
    case element_type::UINT64: out = Value(element.get_uint64().value_unsafe()); return;
    case element_type::DOUBLE: out = Value(element.get_double().value_unsafe()); return;
    case element_type::STRING: out = Value(element.get_string().value_unsafe()); return;
    case element_type::BOOL: out = Value(element.get_bool().value_unsafe()); return;
    case element_type::NULL_VALUE: out = Value(); return;
  }
}

// The compact JSON text of what convert() would make of element, written as it goes.
void append_compact(simdjson::dom::element element, std::string& out) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      out.push_back('[');
      bool first = true;
      const simdjson::dom::array source = element.get_array().value_unsafe();
      for (simdjson::dom::element child : source) {
        if (!first) out.push_back(',');
        first = false;
        append_compact(child, out);
      }
      out.push_back(']');
      return;
    }
    case element_type::OBJECT: {
      // Keys in byte order and the last of repeated keys kept, as Object::from_unsorted does.
      std::vector<std::pair<std::string_view, simdjson::dom::element>> members;
      simdjson::dom::object source = element.get_object().value_unsafe();
      members.reserve(source.size());
      for (simdjson::dom::key_value_pair field : source)
        members.emplace_back(field.key, field.value);
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out.push_back('{');
      bool first = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        if (!first) out.push_back(',');
        first = false;
        append_json_string(members[i].first, out);
        out.push_back(':');
        append_compact(members[i].second, out);
      }
      out.push_back('}');
      return;
    }
    case element_type::STRING: append_json_string(element.get_string().value_unsafe(), out); return;
    default: {
      // Numbers, booleans and null: small, and written as the value model writes them.
      Value scalar;
      convert(element, scalar);
      json::append_compact_json(scalar, out);
      return;
    }
  }
}

// Whether element and what it holds nest fewer than MAX_DEPTH levels, at depth levels inside its
// line already. Only for the few lines the parser refused at PARSER_DEPTH: taken through
// simdjson's own arrays and objects, not its tape.
bool nests_below_limit(simdjson::dom::element element, std::size_t depth = 0) {
  using simdjson::dom::element_type;
  const element_type type = element.type();
  if (type != element_type::ARRAY && type != element_type::OBJECT) return true;
  if (depth + 1 >= MAX_DEPTH) return false;
  if (type == element_type::ARRAY) {
    const simdjson::dom::array array = element.get_array().value_unsafe();
    for (simdjson::dom::element child : array) {
      if (!nests_below_limit(child, depth + 1)) return false;
    }
    return true;
  }
  const simdjson::dom::object object = element.get_object().value_unsafe();
  for (simdjson::dom::key_value_pair field : object) {
    if (!nests_below_limit(field.value, depth + 1)) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the integer literal's digits exceed what its form (u64 or i64) holds.
bool integer_overflows(std::string_view digits, bool negative) {
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// Integer literals too big for 64 bits are floats here, but the parser refuses them. Rewrites
// the line with ".0" after each such literal (outside strings); nothing else changes.
bool rewrite_big_integers(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 16);
  bool changed = false;
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[i + 1]);
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '-' || is_digit(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                                   text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
        ++end;
      }
      const std::string_view token = text.substr(i, end - i);
      out.append(token);
      const bool negative = token.front() == '-';
      const std::string_view digits = negative ? token.substr(1) : token;
      const bool plain_integer = !digits.empty() &&
                                 digits.find_first_not_of("0123456789") == std::string_view::npos &&
                                 (digits.size() == 1 || digits.front() != '0');
      if (plain_integer && integer_overflows(digits, negative)) {
        out.append(".0");
        changed = true;
      }
      i = end;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return changed;
}

thread_local Parsing default_parsing = Parsing::by_length;
thread_local scan::Room default_scan_room;
thread_local std::size_t default_walk_from = WALK_FROM;

// Up to this much, what a parser's buffers grew to is kept for the next lines, whatever they
// are: the run's peak held it already, and a reused buffer spares faulting fresh pages in again,
// which costs most here. Beyond it (a line of 4.7 MB parsed fully, of 5 million values scanned)
// the buffers go as soon as a line comes that could not use them.
constexpr std::size_t KEPT_ANYWAY = std::size_t{64} << 20;

// A full parser whose buffers a line of size bytes would not need (its capacity is in bytes of
// line, and it allocates about 13.7 bytes per byte of it) is replaced by an empty one, which
// grows again when a line needs it.
void fit_parser(simdjson::dom::parser& parser, std::size_t size) {
  const std::size_t capacity = parser.capacity();
  if (capacity > 2 * size && capacity * 14 > KEPT_ANYWAY) parser = simdjson::dom::parser();
}

// Makes room in the parser for a text of size bytes, allocated for depth, and in its document
// (simdjson's insides: document::allocate is marked private, as in 3.0.1 and 3.12.3); false
// when simdjson takes no text that long. The parser reports memory it could not have as an
// error like any other; a line that would parse must not be passed over for want of memory, so
// that becomes what any allocation failure is.
bool make_room(simdjson::dom::parser& parser, std::size_t size, std::size_t depth = PARSER_DEPTH) {
  simdjson::error_code error = simdjson::SUCCESS;
  if (size > parser.capacity() || parser.max_depth() != depth) {
    error = parser.allocate(std::max(size, parser.capacity()), depth);
  }
  if (error == simdjson::SUCCESS && size > parser.doc.capacity()) error = parser.doc.allocate(size);
  if (error == simdjson::MEMALLOC) {
    // A parser whose allocation failed half way may claim the room it has not got (its indexes
    // made, its nesting stack not): an empty one allocates again.
    parser = simdjson::dom::parser();
    throw std::bad_alloc();
  }
  return error == simdjson::SUCCESS;
}

// Whether text starts with the UTF-8 byte-order mark. A mark is not white space: a line that
// starts with one holds no value. Told here, as simdjson's versions differ on it: 3.0.1 refuses
// the mark, 3.12.3's parse() skips it.
bool starts_with_mark(const char* text, std::size_t size) {
  return size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

// The root of the document text holds, or nothing when the text is not exactly one JSON value.
std::optional<simdjson::dom::element> parse_root(simdjson::dom::parser& parser, const char* text,
                                                 std::size_t size) {
  if (starts_with_mark(text, size)) return std::nullopt;
  const char* parsed = text;
  std::size_t parsed_size = size;
  std::string rewritten;
  std::size_t depth = PARSER_DEPTH;
  for (;;) {
    if (!make_room(parser, parsed_size, depth)) return std::nullopt;
    auto result = parser.parse(parsed, parsed_size, false);
    const simdjson::error_code error = result.error();
    if (error == simdjson::SUCCESS) {
      if (depth == MAX_DEPTH && !nests_below_limit(result.value_unsafe())) return std::nullopt;
      return result.value_unsafe();
    }
    if (error == simdjson::MEMALLOC) throw std::bad_alloc();
    if (error == simdjson::DEPTH_ERROR && depth == PARSER_DEPTH) {
      // Nested 127 levels or more: allowed one more, it tells 127 from 128 (PARSER_DEPTH).
      depth = MAX_DEPTH;
      continue;
    }
    // Which error an integer beyond 64 bits gives is simdjson's to change (3.0.1: NUMBER_ERROR;
    // 3.12.3: BIGINT_ERROR, or NUMBER_ERROR for 20 digits from 18446744073709551616), so a text
    // that fails and holds one is tried again with each made a float, as they are here. The
    // document keeps its own copies of strings, so the rewritten text may go away after.
    if (parsed != text || !rewrite_big_integers({text, size}, rewritten)) return std::nullopt;
    parsed_size = rewritten.size();
    rewritten.resize(parsed_size + PADDING);
    parsed = rewritten.data();
  }
}

}  // namespace

struct ParserState {
  Parsing parsing;
  scan::Room scan_room;  // what the quick parse may hold of a line
  simdjson::dom::parser parser;
  std::string scratch;  // padded copies for parse()
  scan::Line line;      // the last line scanned, when the quick read took it
  // A second parser for the parts of a scanned line that are converted whole (a tool call's
  // input, a number): its document lives only while one such part is converted.
  simdjson::dom::parser part_parser;
  // Escaped strings of the scanned line, unescaped when a view reads them; each keeps its place
  // (a deque does not move its elements) until the next line.
  std::deque<std::string> unescaped;
  std::size_t unescaped_used = 0;
  std::string key;  // an escaped key, unescaped to compare it
  // The members of the objects being written by append_compact_in_place, outer ones first: each
  // object's stretch sorted by key when its keys do not come in order already.
  struct Member {
    std::string_view key;  // unescaped
    std::uint32_t value;   // the value's node
  };
  std::vector<Member> members;
  // Lines taken together this long or longer are walked over the first stage's indexes.
  std::size_t walk_from = default_walk_from;
  // How many more lines taken together go to simdjson's second stage without a walk first.
  std::size_t walk_pause = 0;

  // Whether a line of size bytes taken with others is to be walked: long enough (the second
  // stage is quicker on short lines, short strings and numbers mostly), and not among the
  // WALK_PAUSE lines after one the walk gave up on.
  bool may_walk(std::size_t size) {
    if (size < walk_from) return false;
    if (walk_pause == 0) return true;
    --walk_pause;
    return false;
  }

  ParserState(Parsing how, const scan::Room& room) : parsing(how), scan_room(room) {
    // On failure the parser allocates again when a line comes, and throws then: emptied, since
    // one whose allocation failed half way may claim the room it has not got.
    if (parser.allocate(1 << 16, PARSER_DEPTH) != simdjson::SUCCESS)
      parser = simdjson::dom::parser();
  }

  // Before a line of size bytes: a long line earlier in the file must not leave what it made
  // the buffers grow to held for the rest of the file (a line of 17 million tiny values grows
  // the nodes to 200 MB, or the full parser to 470 MB). What this line could use is kept.
  void fit(std::size_t size) {
    if (line.capacity() > 2 * scan::most_values(size) &&
        line.capacity() * sizeof(scan::Node) > KEPT_ANYWAY) {
      line.release();
    }
    fit_parser(parser, size);
    fit_parser(part_parser, size);
  }

  const scan::Node& node(std::uint32_t index) const { return line[index]; }
  scan::NodeKind kind(const scan::Node& node) const { return line.kind(node); }

  // The node's value parsed on its own: the same element the full parse makes of it in place.
  // The line's bytes after the node are its padding.
  std::optional<simdjson::dom::element> parse_part(const scan::Node& part) {
    return parse_root(part_parser, line.text + part.begin, part.end - part.begin);
  }

  // The string unescaped, or its first at_least bytes and up to three more.
  std::string_view unescape(const scan::Node& string, std::size_t at_least = SIZE_MAX) {
    if (unescaped_used == unescaped.size()) unescaped.emplace_back();
    std::string& out = unescaped[unescaped_used++];
    out.clear();
    out.reserve(std::min<std::size_t>(line.text_size(string), at_least));
    scan::append_unescaped(line.raw(string), out, at_least);
    return out;
  }

  std::string_view text_of(const scan::Node& string) {
    return line.escaped(string) ? unescape(string) : line.raw(string);
  }

  // Appends the compact JSON text of the scanned value at index: what append_compact writes of
  // the element the full parse makes of it. Taken from the line's bytes wherever they are that
  // text already: a string in written form, an integer as its digits (to_chars gives them back
  // as they stand; "-0" aside), true, false, null, and the containers around them, members put
  // in key order with the last of repeated keys kept. A folded array and a number of another
  // form are converted on their own (parse_part). A tool call's input is such a value: parsed
  // again and each of its texts unescaped and escaped anew, it cost a long line about as much as
  // its walk. False when a part does not parse (never, for a value the scan took).
  bool append_compact_in_place(std::uint32_t index, std::string& out) {
    const scan::Node& node = line[index];
    switch (line.kind(node)) {
      case scan::NodeKind::String: {
        const std::string_view raw = line.raw(node);
        if (!line.escaped(node) || line.written_form() || is_compact_escaped(raw)) {
          append_quoted(raw, out);
        } else {
          append_json_string(text_of(node), out);
        }
        return true;
      }
      case scan::NodeKind::True: out.append("true"); return true;
      case scan::NodeKind::False: out.append("false"); return true;
      case scan::NodeKind::Null: out.append("null"); return true;
      case scan::NodeKind::Number: {
        const std::string_view raw(line.text + node.begin, node.end - node.begin);
        if (is_plain_integer(raw)) {
          out.append(raw);
          return true;
        }
        break;
      }
      case scan::NodeKind::Array: {
        if (line.folded(index)) break;
        out.push_back('[');
        for (std::uint32_t at = index + 1, end = node.extra; at < end; at = line.next(at)) {
          if (at != index + 1) out.push_back(',');
          if (!append_compact_in_place(at, out)) return false;
        }
        out.push_back(']');
        return true;
      }
      case scan::NodeKind::Object: return append_object_in_place(index, out);
    }
    const std::optional<simdjson::dom::element> part = parse_part(node);
    if (!part) return false;
    append_compact(*part, out);
    return true;
  }

  // A string's bytes in written form, between quotes: the compact writer's string.
  static void append_quoted(std::string_view written, std::string& out) {
    out.push_back('"');
    out.append(written);
    out.push_back('"');
  }

  // An integer written as to_chars writes it back: an optional minus and at most 18 digits (so
  // that it surely fits), the first not a zero unless it is the only one, and not "-0", which
  // the full parse takes as a float.
  static bool is_plain_integer(std::string_view raw) {
    const std::size_t digits = raw.size() - (raw.front() == '-' ? 1 : 0);
    if (digits == 0 || digits > 18) return false;
    const std::string_view rest = raw.substr(raw.size() - digits);
    if (rest.front() == '0' && (digits > 1 || raw.front() == '-')) return false;
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  bool append_object_in_place(std::uint32_t index, std::string& out) {
    const std::uint32_t end = line[index].extra;
    // Most objects are written with their keys in order and none twice: then as they stand.
    bool in_order = true;
    std::string_view previous;
    for (std::uint32_t at = index + 1; at < end && in_order; at = line.next(at + 1)) {
      const std::string_view name = text_of(line[at]);
      in_order = at == index + 1 || previous < name;
      previous = name;
    }
    out.push_back('{');
    if (in_order) {
      for (std::uint32_t at = index + 1; at < end; at = line.next(at + 1)) {
        if (at != index + 1) out.push_back(',');
        if (!append_member(line[at], at + 1, out)) return false;
      }
      out.push_back('}');
      return true;
    }
    const std::size_t first = members.size();
    for (std::uint32_t at = index + 1; at < end; at = line.next(at + 1)) {
      members.push_back(Member{text_of(line[at]), at + 1});
    }
    std::stable_sort(members.begin() + static_cast<std::ptrdiff_t>(first), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    const std::size_t last = members.size();
    bool wrote = false;
    // The members' stretch stays where it is while the values (nested objects too) are written
    // after it; indexes, since those may move the vector.
    for (std::size_t m = first; m < last; ++m) {
      if (m + 1 < last && members[m + 1].key == members[m].key) continue;
      if (wrote) out.push_back(',');
      wrote = true;
      const Member member = members[m];
      if (!append_member(line[member.value - 1], member.value, out)) {
        members.resize(first);
        return false;
      }
    }
    members.resize(first);
    out.push_back('}');
    return true;
  }

  bool append_member(const scan::Node& key_node, std::uint32_t value, std::string& out) {
    if (line.escaped(key_node)) {
      append_json_string(text_of(key_node), out);
    } else {
      append_quoted(line.raw(key_node), out);
    }
    out.push_back(':');
    return append_compact_in_place(value, out);
  }

  bool key_is(const scan::Node& key_node, std::string_view wanted) {
    if (!line.escaped(key_node)) return line.raw(key_node) == wanted;
    if (line.text_size(key_node) != wanted.size()) return false;
    key.clear();
    scan::append_unescaped(line.raw(key_node), key);
    return key == wanted;
  }
};

Parser::Parser() : Parser(default_parsing) {}
Parser::Parser(Parsing parsing)
    : impl_(std::make_unique<ParserState>(parsing, default_scan_room)) {}
Parser::~Parser() = default;

ParsingScope::ParsingScope(Parsing parsing) : was_(default_parsing) { default_parsing = parsing; }
ParsingScope::~ParsingScope() { default_parsing = was_; }

QuickScanLimit::QuickScanLimit(std::size_t max_values) : was_(default_scan_room.max_values) {
  default_scan_room.max_values = max_values;
}
QuickScanLimit::~QuickScanLimit() { default_scan_room.max_values = was_; }

void Parser::expect(Escaping escaping) {
  // Written: from a kilobyte on, or from where a test's LineWalkFrom says.
  impl_->walk_from = escaping == Escaping::beyond_ascii ? 0 : default_walk_from;
}

LineWalkFrom::LineWalkFrom(std::size_t from) : was_(default_walk_from) { default_walk_from = from; }
LineWalkFrom::~LineWalkFrom() { default_walk_from = was_; }

QuickScanFolding::QuickScanFolding(std::size_t from) : was_(default_scan_room.fold_arrays_from) {
  default_scan_room.fold_arrays_from = from;
}
QuickScanFolding::~QuickScanFolding() { default_scan_room.fold_arrays_from = was_; }

bool Parser::parse_padded(const char* text, std::size_t size, Value& out) {
  impl_->fit(size);
  std::optional<simdjson::dom::element> root = parse_root(impl_->parser, text, size);
  if (!root) return false;
  convert(*root, out);
  return true;
}

View Parser::view_padded(const char* text, std::size_t size) {
  View view;
  ParserState& impl = *impl_;
  impl.unescaped_used = 0;
  impl.fit(size);
  const bool quick = impl.parsing == Parsing::quick ||
                     (impl.parsing == Parsing::by_length && size >= QUICK_PARSE_FROM);
  // A line the scan gives up on, for whatever reason, is decided by the full parse.
  if (quick && simdjson::validate_utf8(text, size) &&
      scan::scan_line(text, size, impl.line, impl.scan_room)) {
    view.owner_ = &impl;
    view.node_ = 0;
    view.present_ = true;
    return view;
  }
  std::optional<simdjson::dom::element> root = parse_root(impl.parser, text, size);
  if (!root) return view;
  std::memcpy(view.element_, static_cast<const void*>(&*root), sizeof *root);
  view.present_ = true;
  return view;
}

namespace {

// The bytes of text[from, to) without the white space that ends them.
std::string_view trimmed(const char* text, std::size_t from, std::size_t to) {
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r')) --to;
  return {text + from, to - from};
}

// The line feeds of text[0, size), which PADDING bytes follow, found as the lines are taken in
// order: each block of 64 bytes is compared once, where a search from each line's start called
// a function per line (8% of a session of short lines).
class LineFeeds {
 public:
  LineFeeds(const char* text, std::size_t size) : text_(text), size_(size) {}
  // The first line feed at or after from (at most size), or size when there is none.
  std::size_t next(std::size_t from) {
    const std::size_t block = from & ~std::size_t{63};
    if (block != block_) {
      block_ = block;
      mask_ = byte_mask(text_ + block, '\n');
    }
    std::uint64_t feeds = mask_ & (~std::uint64_t{0} << (from & 63));
    while (feeds == 0) {
      block_ += 64;
      if (block_ >= size_) return size_;
      mask_ = byte_mask(text_ + block_, '\n');
      feeds = mask_;
    }
    return std::min(size_, block_ + static_cast<std::size_t>(__builtin_ctzll(feeds)));
  }

 private:
  const char* text_;
  std::size_t size_;
  std::size_t block_ = SIZE_MAX;  // the block whose line feeds mask_ holds
  std::uint64_t mask_ = 0;
};

// What each structural byte does to the nesting: a bracket that opens takes it a level in, one
// that closes a level out.
constexpr std::array<signed char, 256> NESTING = [] {
  std::array<signed char, 256> table{};
  table['{'] = table['['] = 1;
  table['}'] = table[']'] = -1;
  return table;
}();

// Whether the line that ends at end (its line feed or the text's end), whose value's structural
// indexes start at starts[first], is surely one kept does not take (KeptLines), told from the
// first stage's indexes: the root members' keys are the strings one level in that a colon
// follows. after is set, when it is, to the index of the first structural past the line.
// Anything unclear (an escape in a key or in the value, a line cut short) leaves the line to the
// parse, and so does a kept value met on the way: a line kept needs no more than that. So does
// a line whose first NOT_KEPT_LOOK structurals name no "type": a line kept may name it only
// after a long message (Claude Code's assistant lines do), and walking all of that here besides
// the parse cost D1 5% of its instructions. A line that names one outside the rule is walked to
// its end, for a later "type" would count instead.
constexpr std::uint32_t NOT_KEPT_LOOK = 64;

bool surely_not_kept(const char* text, std::size_t end, const std::uint32_t* starts,
                     std::uint32_t first, std::uint32_t count, const KeptLines& kept,
                     std::uint32_t& after) {
  // The line's structurals are [first, stop): found by steps that double, then halve, rather
  // than compared one by one against its end as they are taken.
  std::uint32_t stop = first;
  std::uint32_t step = 1;
  while (stop < count && starts[stop] < end) {
    stop = std::min(count, stop + step);
    step *= 2;
  }
  stop = static_cast<std::uint32_t>(
      std::lower_bound(starts + std::max(first, stop - step / 2), starts + stop, end) - starts);
  // Whether the member value at structural at is surely not a string among kept.values.
  const auto surely_other = [&](std::uint32_t at) {
    if (at + 1 >= stop) return false;          // cut short
    if (text[starts[at]] != '"') return true;  // not a string
    const std::string_view string = trimmed(text, starts[at], starts[at + 1]);
    if (string.size() < 2 || string.back() != '"') return false;
    const std::string_view inside = string.substr(1, string.size() - 2);
    if (inside.find('\\') != std::string_view::npos) return false;
    return std::none_of(kept.values.begin(), kept.values.end(), [&](std::string_view value) {
      return value.size() == inside.size() &&
             std::memcmp(value.data(), inside.data(), inside.size()) == 0;
    });
  };
  std::uint32_t look_until = std::min(stop, first + NOT_KEPT_LOOK);
  int depth = 0;
  std::uint32_t at = first;
  for (; at < look_until; ++at) {
    const auto c = static_cast<unsigned char>(text[starts[at]]);
    // Most of a line's structurals are inside its root's members: the nesting is counted
    // without a branch on what each one is.
    if (depth == 1 && c == '"' && at + 1 < stop && text[starts[at + 1]] == ':') {
      const std::string_view key = trimmed(text, starts[at], starts[at + 1]);
      if (key.size() == kept.key.size() + 2 && key.substr(1, kept.key.size()) == kept.key &&
          key.back() == '"') {
        if (!surely_other(at + 2)) return false;
        look_until = stop;
      } else if (key.find('\\') != std::string_view::npos) {
        return false;
      }
    }
    depth += NESTING[c];
  }
  if (at < stop) return false;  // no "type" among the first NOT_KEPT_LOOK
  // A root that is not an object has no members; one that is has none kept takes.
  after = stop;
  return true;
}

}  // namespace

std::size_t Parser::view_lines_padded(
    const char* text, std::size_t size,
    const std::function<bool(std::string_view, const View&)>& visit, const KeptLines* kept) {
  ParserState& impl = *impl_;
  // The full and the quick parse are the references the tests hold this to: they read each line
  // alone. A text of QUICK_PARSE_FROM bytes could hold a line the quick parse reads.
  if (size == 0 || impl.parsing != Parsing::by_length || size >= QUICK_PARSE_FROM) return 0;
  impl.fit(size);
  simdjson::dom::parser& parser = impl.parser;
  // The document too (make_room): the second stage writes into it, and only a parse() makes it
  // grow.
  if (!make_room(parser, size)) return 0;
  // simdjson's own two stages, as its parse_many drives them (members it leaves public for
  // that: dom_parser_implementation's stage1, stage2_next and structural indexes, simdjson's
  // insides, the same in 3.0.1 and 3.12.3; the walk and surely_not_kept read those indexes). The
  // first over all the lines at once: it checks every byte as UTF-8, finds where each value starts
  // and fails on a string left open or holding a control character, which a line feed would be, so
  // that no string runs from one line into the next. Measured: a parse per line spent more on
  // getting started than on a short line (bench/README.md, 'Per-line pieces').
  //
  // The stages go over the lines up to their last line feed, and not over that line feed
  // itself. Given a value cut short (an object after its last comma, say), the second stage
  // takes the byte at the end of what the first stage saw as one more token: after a line that
  // does not end there, or in the reader's buffer after the last line feed, the text goes on
  // with the next line, read but not yet whole, and a quote as its first byte would start a
  // string that the first stage never saw closed, copied on past the end of the buffer. A line
  // feed starts no token. What follows the last line feed is left to be parsed alone.
  const std::size_t staged = find_last_byte(std::string_view(text, size), '\n');
  if (staged == std::string_view::npos) return 0;
  const std::size_t lines_end = staged + 1;
  simdjson::internal::dom_parser_implementation& stages = *parser.implementation;
  if (stages.stage1(reinterpret_cast<const std::uint8_t*>(text), staged,
                    simdjson::stage1_mode::regular) != simdjson::SUCCESS) {
    return 0;
  }
  const std::uint32_t* const starts = stages.structural_indexes.get();
  const std::uint32_t count = stages.n_structural_indexes;
  std::size_t line_start = 0;
  LineFeeds feeds(text, lines_end);
  while (stages.next_structural_index < count) {
    const std::size_t value_start = starts[stages.next_structural_index];
    std::size_t line_end = lines_end;
    for (;;) {
      line_end = feeds.next(line_start);
      if (value_start < line_end) break;
      line_start = line_end + 1;  // a line that starts no value holds only white space
    }
    // Whether the stages skip a mark is not ours to rely on: such a line is left to parse alone.
    if (starts_with_mark(text + line_start, line_end - line_start)) return line_start;
    // A line the reader has no use for, as far as its indexes tell, is not parsed at all.
    std::uint32_t next_line = 0;
    if (kept != nullptr && kept->on &&
        surely_not_kept(text, line_end, starts, stages.next_structural_index, count, *kept,
                        next_line)) {
      stages.next_structural_index = next_line;
      line_start = std::min(line_end + 1, lines_end);
      continue;
    }
    impl.unescaped_used = 0;
    View view;
    // A long line walked over the first stage's indexes, its strings taken in written form
    // (rewritten into it where the line escapes otherwise): the reader then copies them as they
    // stand, where the second stage would unescape them all and the writer escape them again.
    bool walked = false;
    if (impl.may_walk(line_end - line_start)) {
      std::size_t taken = 0;
      walked = scan::scan_indexed_line(
          text + line_start, line_end - line_start, starts + stages.next_structural_index,
          count - stages.next_structural_index, static_cast<std::uint32_t>(line_start), impl.line,
          impl.scan_room, taken);
      if (walked) {
        stages.next_structural_index += static_cast<std::uint32_t>(taken);
        view.owner_ = &impl;
        view.node_ = 0;
      } else {
        // What the walk leaves to the full parse (a number that may not fit, a surrogate escape
        // that is not a pair, deep nesting) is a file's habit more than a line's: walked first,
        // each such line would be read twice.
        impl.walk_pause = WALK_PAUSE;
      }
    }
    if (!walked) {
      // The second stage for the next value, which is the line's own when it ends within the
      // line and the value after it starts on a later line: then the line alone parses to it.
      if (stages.stage2_next(parser.doc) != simdjson::SUCCESS) return line_start;
      const std::uint32_t after = stages.next_structural_index;
      const bool alone =
          starts[after - 1] < line_end && (after >= count || starts[after] > line_end);
      if (!alone) return line_start;
      const simdjson::dom::element root = parser.doc.root();
      std::memcpy(view.element_, static_cast<const void*>(&root), sizeof root);
    }
    view.present_ = true;
    const bool go_on = visit(std::string_view(text + line_start, line_end - line_start), view);
    line_start = std::min(line_end + 1, lines_end);
    if (!go_on) return line_start;
  }
  // The lines after the last value hold none.
  return lines_end;
}

bool Parser::parse(std::string_view text, Value& out) {
  std::string& scratch = impl_->scratch;
  scratch.assign(text);
  scratch.resize(text.size() + PADDING);
  return parse_padded(scratch.data(), text.size(), out);
}

namespace {

Value::Kind kind_of(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: return Value::Kind::Array;
    case element_type::OBJECT: return Value::Kind::Object;
    case element_type::INT64:
      return element.get_int64().value_unsafe() >= 0 ? Value::Kind::Unsigned : Value::Kind::Signed;
    case element_type::UINT64: return Value::Kind::Unsigned;
    case element_type::DOUBLE: return Value::Kind::Float;
    case element_type::STRING: return Value::Kind::String;
    case element_type::BOOL: return Value::Kind::Bool;
    case element_type::NULL_VALUE: return Value::Kind::Null;
  }
  return Value::Kind::Null;
}

}  // namespace

// With a scanned line (owner_ set), each question is answered from its nodes; else from the
// document.

Value::Kind View::kind() const {
  if (!present_) return Value::Kind::Null;
  if (ParserState* impl = owner_) {
    const scan::Node& node = impl->node(node_);
    switch (impl->kind(node)) {
      case scan::NodeKind::Object: return Value::Kind::Object;
      case scan::NodeKind::Array: return Value::Kind::Array;
      case scan::NodeKind::String: return Value::Kind::String;
      case scan::NodeKind::True:
      case scan::NodeKind::False: return Value::Kind::Bool;
      case scan::NodeKind::Null: return Value::Kind::Null;
      case scan::NodeKind::Number: {
        const std::optional<simdjson::dom::element> number = impl->parse_part(node);
        return number ? kind_of(*number) : Value::Kind::Null;
      }
    }
    return Value::Kind::Null;
  }
  return kind_of(element_of(element_));
}

std::optional<std::string_view> View::string() const {
  if (!present_) return std::nullopt;
  if (ParserState* impl = owner_) {
    const scan::Node& node = impl->node(node_);
    if (impl->kind(node) != scan::NodeKind::String) return std::nullopt;
    return impl->text_of(node);
  }
  const simdjson::dom::element element = element_of(element_);
  if (element.type() != simdjson::dom::element_type::STRING) return std::nullopt;
  return element.get_string().value_unsafe();
}

bool View::append_string(std::string& out) const {
  if (ParserState* impl = present_ ? owner_ : nullptr) {
    const scan::Node& node = impl->node(node_);
    if (impl->kind(node) != scan::NodeKind::String) return false;
    out.reserve(out.size() + impl->line.text_size(node));
    scan::append_unescaped(impl->line.raw(node), out);
    return true;
  }
  const std::optional<std::string_view> text = string();
  if (!text) return false;
  out.append(*text);
  return true;
}

bool View::append_escaped(std::string& out) const {
  if (const std::optional<std::string_view> written = escaped_in_place()) {
    out.append(*written);
    return true;
  }
  return append_escaped_anew(out);
}

bool View::append_escaped_anew(std::string& out) const {
  if (ParserState* impl = present_ ? owner_ : nullptr) {
    const scan::Node& node = impl->node(node_);
    if (impl->kind(node) != scan::NodeKind::String) return false;
    append_escaped_piece(impl->text_of(node), out);
    return true;
  }
  const std::optional<std::string_view> text = string();
  if (!text) return false;
  append_escaped_piece(*text, out);
  return true;
}

std::optional<std::string_view> View::escaped_in_place() const {
  ParserState* impl = present_ ? owner_ : nullptr;
  if (impl == nullptr) return std::nullopt;
  const scan::Node& node = impl->node(node_);
  if (impl->kind(node) != scan::NodeKind::String) return std::nullopt;
  const std::string_view raw = impl->line.raw(node);
  if (impl->line.escaped(node) && !impl->line.written_form() && !is_compact_escaped(raw)) {
    return std::nullopt;
  }
  return raw;
}

std::optional<View::StringHead> View::string_head(std::size_t at_least) const {
  if (ParserState* impl = present_ ? owner_ : nullptr) {
    const scan::Node& node = impl->node(node_);
    if (impl->kind(node) != scan::NodeKind::String) return std::nullopt;
    const std::size_t size = impl->line.text_size(node);
    if (!impl->line.escaped(node) || size <= at_least) return StringHead{impl->text_of(node), size};
    return StringHead{impl->unescape(node, at_least), size};
  }
  const std::optional<std::string_view> text = string();
  if (!text) return std::nullopt;
  return StringHead{*text, text->size()};
}

bool View::is_true() const {
  if (!present_) return false;
  if (ParserState* impl = owner_) return impl->kind(impl->node(node_)) == scan::NodeKind::True;
  const simdjson::dom::element element = element_of(element_);
  return element.type() == simdjson::dom::element_type::BOOL && element.get_bool().value_unsafe();
}

View View::find(std::string_view key) const {
  View found;
  find_members({&key, 1}, {&found, 1});
  return found;
}

void View::find_members(std::span<const std::string_view> keys, std::span<View> found) const {
  for (View& member : found) member = View();
  if (!present_) return;
  if (ParserState* impl = owner_) {
    const scan::Node& object = impl->node(node_);
    if (impl->kind(object) != scan::NodeKind::Object) return;
    // Every member is looked at: of repeated keys the last one counts.
    for (std::uint32_t at = node_ + 1, end = impl->line.next(node_); at < end;
         at = impl->line.next(at + 1)) {
      // Most members are passed over on their key's size alone (its size once unescaped, what
      // it is compared as): a Claude Code line has twenty, of which a reader looks for five.
      const scan::Node& key = impl->node(at);
      const std::size_t size = impl->line.text_size(key);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (size != keys[k].size() || !impl->key_is(key, keys[k])) continue;
        found[k].owner_ = impl;
        found[k].node_ = at + 1;
        found[k].present_ = true;
      }
    }
    return;
  }
  const simdjson::dom::element element = element_of(element_);
  if (element.type() != simdjson::dom::element_type::OBJECT) return;
  // The sizes of the keys looked for (bit n: a key of n bytes; bit 63: any longer one), so that
  // most members are passed over on their key's size alone.
  std::uint64_t sizes = 0;
  for (const std::string_view key : keys) {
    sizes |= std::uint64_t{1} << std::min<std::size_t>(key.size(), 63);
  }
  // The members read straight off the document's tape (simdjson's insides, laid out so in 3.0.1
  // and 3.12.3; the views' tests read every kind of member through it): a key's entry gives
  // where its length and bytes lie in the string buffer, and its value's entry how far the value
  // reaches (a container's the entry after its end, a number's two entries).
  // Measured: looking members up through simdjson's own iteration took 15% of the time of a
  // 200 MB session of short lines into Codex (T1); this walk took its user time down about 3%
  // (bench/README.md, 'By the clock').
  TapePlace place;
  std::memcpy(&place, element_, sizeof place);
  const std::uint64_t* const tape = place.document->tape.get();
  const std::uint8_t* const strings = place.document->string_buf.get();
  const std::size_t end = static_cast<std::uint32_t>(tape[place.index]) - 1;
  for (std::size_t at = place.index + 1; at < end;) {
    const std::uint8_t* const key_bytes = strings + (tape[at] & TAPE_PAYLOAD);
    std::uint32_t size;
    std::memcpy(&size, key_bytes, sizeof size);
    const std::size_t value = at + 1;
    const std::uint64_t value_entry = tape[value];
    // Chosen without a branch: the kinds of values follow each other in no order a branch
    // could learn.
    const auto kind = static_cast<char>(value_entry >> 56);
    const bool number = kind == 'l' || kind == 'u' || kind == 'd';
    const bool container = kind == '{' || kind == '[';
    at = container ? static_cast<std::uint32_t>(value_entry) : value + 1 + (number ? 1 : 0);
    if ((sizes >> std::min<std::size_t>(size, 63) & 1) == 0) continue;
    const std::string_view key(reinterpret_cast<const char*>(key_bytes + sizeof size), size);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (key != keys[k]) continue;
      const TapePlace member{place.document, value};
      std::memcpy(found[k].element_, &member, sizeof member);
      found[k].present_ = true;
    }
  }
}

void View::for_each_element(const std::function<void(const View&)>& visit) const {
  if (!present_) return;
  View child;
  child.present_ = true;
  if (ParserState* impl = owner_) {
    const scan::Node& array = impl->node(node_);
    if (impl->kind(array) != scan::NodeKind::Array) return;
    if (impl->line.folded(node_)) {
      // Its elements have no nodes: the array parsed on its own, by a parser of this walk's own,
      // as a visit may read other parts of the line (ParserState::parse_part).
      simdjson::dom::parser parser;
      const std::optional<simdjson::dom::element> parsed =
          parse_root(parser, impl->line.text + array.begin, array.end - array.begin);
      if (!parsed) return;
      View whole;
      std::memcpy(whole.element_, static_cast<const void*>(&*parsed), sizeof *parsed);
      whole.present_ = true;
      whole.for_each_element(visit);
      return;
    }
    child.owner_ = impl;
    for (std::uint32_t at = node_ + 1, end = impl->line.next(node_); at < end;
         at = impl->line.next(at)) {
      child.node_ = at;
      visit(child);
    }
    return;
  }
  const simdjson::dom::element element = element_of(element_);
  if (element.type() != simdjson::dom::element_type::ARRAY) return;
  const simdjson::dom::array array = element.get_array().value_unsafe();
  for (simdjson::dom::element item : array) {
    std::memcpy(child.element_, static_cast<const void*>(&item), sizeof item);
    visit(child);
  }
}

Value View::to_value() const {
  Value value;
  if (!present_) return value;
  if (ParserState* impl = owner_) {
    if (std::optional<simdjson::dom::element> part = impl->parse_part(impl->node(node_))) {
      convert(*part, value);
    }
    return value;
  }
  convert(element_of(element_), value);
  return value;
}

void View::append_compact_json(std::string& out) const {
  if (!present_) {
    out.append("null");
    return;
  }
  if (ParserState* impl = owner_) {
    const std::size_t before = out.size();
    if (!impl->append_compact_in_place(node_, out)) out.resize(before);
    return;
  }
  append_compact(element_of(element_), out);
}

}  // namespace driftbox::json
