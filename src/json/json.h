// JSON values as the program holds them: numbers keep the form they were read in, objects keep
// their keys in ascending byte order (which is also the order they are written in).
//
// Two ways to hold JSON, for two uses:
// - Value (with Object and Array) is owned: keys sorted, the last of repeated keys kept. Use it
//   for what must outlive a parse (the rollout payload whose settings a new Codex session
//   carries over, the first lines a file is recognised by, whole lines read back in tests) and
//   for records built to be written (append_compact_json, JsonLinesWriter::add).
// - View is a read of the line a Parser parsed last: nothing is copied, and it dies at that
//   Parser's next parse. Use it to walk a just-parsed line, looking up only the members needed;
//   take a Value from it (to_value) only for what must be kept.
// Each has its compact writer: append_compact_json for a Value, View::append_compact_json for a
// part of a parsed line (a tool call's input), which writes the same bytes without building the
// Value first. json_test.cc holds the two to the same bytes on the same lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace driftbox::json {

/// What a value is. Declared before Array so that the enumerator and the type do not shadow
/// each other; Value::Kind names it too.
enum class Kind { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

class Value;
using Array = std::vector<Value>;

/// An object: members sorted by the unsigned bytes of their keys, each key once.
class Object {
 public:
  using Member = std::pair<std::string, Value>;

  /// The member's value, or nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  /// Sets key to value; a key already present has its value replaced.
  void insert(std::string key, Value value);

  /// Builds an object from members in any order; of duplicate keys the last one wins.
  static Object from_unsorted(std::vector<Member> members);

  // Defined below Value: clang needs the member type complete where these bodies stand.
  std::size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  using Kind = json::Kind;

  Value() = default;
  Value(std::nullptr_t) {}                              // NOLINT: implicit by design
  Value(bool b) : data_(b) {}                           // NOLINT
  Value(std::uint64_t n) : data_(n) {}                  // NOLINT
  Value(std::int64_t n) : data_(n) {}                   // NOLINT
  Value(double d) : data_(d) {}                         // NOLINT
  Value(std::string s) : data_(std::move(s)) {}         // NOLINT
  Value(std::string_view s) : data_(std::string(s)) {}  // NOLINT
  Value(const char* s) : data_(std::string(s)) {}       // NOLINT
  Value(Array a) : data_(std::move(a)) {}               // NOLINT
  Value(Object o) : data_(std::move(o)) {}              // NOLINT
  // Plain int literals are writers' counts: non-negative, so unsigned.
  Value(int n) = delete;

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }

  /// Typed views: nullptr when the value is of another kind ("wrong type counts as absent").
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }
  Object* as_object() { return std::get_if<Object>(&data_); }
  const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }

  /// Member lookup; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const {
    const Object* o = as_object();
    return o ? o->find(key) : nullptr;
  }
  bool has_key(std::string_view key) const { return find(key) != nullptr; }
  const std::string* string_at(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->as_string() : nullptr;
  }
  const Array* array_at(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->as_array() : nullptr;
  }
  const Object* object_at(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->as_object() : nullptr;
  }
  const Value* object_value_at(std::string_view key) const {
    const Value* v = find(key);
    return v && v->as_object() ? v : nullptr;
  }

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

bool operator==(const Object& a, const Object& b);

/// The compact JSON text of a value: no whitespace, keys in byte order, the program's float form.
std::string compact_json(const Value& value);
/// Appends the compact JSON text of value to out (reuses out's storage).
void append_compact_json(const Value& value, std::string& out);
/// Appends a JSON string literal (quotes and escapes) for text.
void append_json_string(std::string_view text, std::string& out);
/// Appends text escaped as inside a JSON string literal, without the quotes: a long text written
/// piece by piece gives the same bytes as append_json_string between its quotes.
void append_escaped_piece(std::string_view text, std::string& out);
/// Whether raw, the bytes between the quotes of a JSON string as a line holds them (valid
/// escapes only), is exactly what append_escaped_piece writes for the text it stands for: each
/// backslash starts one of the escapes the compact writer uses (\" \\ \b \t \n \f \r, and
/// \u00xx in lowercase for the other bytes below 0x20), and nothing else is escaped. Claude Code
/// and Codex write nearly every string so; Grok escapes every non-ASCII character.
bool is_compact_escaped(std::string_view raw);
/// Of written, the bytes between a JSON string's quotes in written form (is_compact_escaped),
/// how many stand for the first size bytes of the text: written.size() when the text is no
/// longer than size. Each escape stands for one byte, every other byte for itself.
std::size_t written_prefix_size(std::string_view written, std::size_t size);
/// Appends the text that escaped (the bytes between a JSON string's quotes, with valid escapes
/// only, such as append_escaped_piece writes) stands for.
void append_unescaped(std::string_view escaped, std::string& out);
/// Appends the float form: shortest round-trip digits, 0.0 / 12.5 / 1e+16 / 1.5e-7.
void append_json_float(double value, std::string& out);

class Parser;
/// A parser's buffers and its last line: defined where Parser is.
struct ParserState;

/// A read-only view of a value inside the document a Parser parsed last: nothing is copied until
/// asked for. Valid until that Parser parses again. A view may be absent (a missing member); an
/// absent view, like a view of the wrong kind, answers every question with "not there".
class View {
 public:
  View() = default;

  bool present() const { return present_; }
  explicit operator bool() const { return present_; }
  /// The kind; Null for an absent view too (a missing member counts as null).
  Value::Kind kind() const;

  /// The string, or nullopt when this is not a string.
  std::optional<std::string_view> string() const;
  /// Appends the string to out; false, appending nothing, when this is not a string. Unlike
  /// string(), a string with escapes is unescaped straight into out.
  bool append_string(std::string& out) const;
  /// The start of a string and its whole size: head holds at least the first at_least bytes
  /// (a few more to end on a whole character), or all of it when shorter. Only that much is
  /// unescaped: the cut of a long tool text needs no more. nullopt when this is not a string.
  struct StringHead {
    std::string_view head;
    std::size_t size;
  };
  std::optional<StringHead> string_head(std::size_t at_least) const;
  /// Appends the string as append_escaped_piece writes it, the bytes between the quotes of its
  /// compact JSON; false, appending nothing, when this is not a string. A string the line holds
  /// in that form already is copied as it stands, with nothing unescaped.
  bool append_escaped(std::string& out) const;
  /// The same, escaping what the string stands for without looking whether the line holds it in
  /// written form: for a caller that asked escaped_in_place already.
  bool append_escaped_anew(std::string& out) const;
  /// The bytes of the parsed line between the string's quotes, when they are the form
  /// append_escaped gives (is_compact_escaped); nullopt otherwise, and always for a line the full
  /// parse read (its strings are unescaped as it parses). They live as long as the line's text.
  std::optional<std::string_view> escaped_in_place() const;
  /// True only for the boolean true.
  bool is_true() const;
  bool is_string() const { return kind() == Value::Kind::String; }
  bool is_object() const { return kind() == Value::Kind::Object; }
  bool is_array() const { return kind() == Value::Kind::Array; }

  /// The member's value (the last one when the key is repeated); absent when this is not an
  /// object or has no such key.
  View find(std::string_view key) const;
  bool has_key(std::string_view key) const { return find(key).present(); }
  /// find(keys[i]) into found[i], for each i, in one walk over the members: for a reader that
  /// needs several members of every line. found must be as long as keys.
  void find_members(std::span<const std::string_view> keys, std::span<View> found) const;
  /// The member's string, or nullopt when it is missing or of another kind.
  std::optional<std::string_view> string_at(std::string_view key) const {
    return find(key).string();
  }

  /// Calls visit for each element in order; nothing when this is not an array.
  void for_each_element(const std::function<void(const View&)>& visit) const;

  /// A copy in the owned value model (keys sorted, the last repeated key kept).
  Value to_value() const;
  /// Appends the compact JSON text of to_value() to out ("null" for an absent view), without
  /// building that copy.
  void append_compact_json(std::string& out) const;

 private:
  friend class Parser;
  // A value of a scanned line (owner_ set: the parser that scanned it, node_ its index), or else
  // of a fully parsed one (element_).
  ParserState* owner_ = nullptr;
  std::uint32_t node_ = 0;
  alignas(8) unsigned char element_[16] = {};
  bool present_ = false;
};

/// Bytes that must be readable after the end of a text handed to Parser::parse_padded.
inline constexpr std::size_t PADDING = 64;

/// How Parser::view_padded reads a line. quick: the line's grammar is checked and its values
/// located in place, and only what a view is asked for is unescaped or converted; where that
/// cannot surely decide, the full parse does. full: the whole line is parsed into a document
/// first. Both accept the same lines and give the same values; full is the reference the tests
/// and fuzz targets hold quick to. by_length: quick for lines of QUICK_PARSE_FROM bytes or more,
/// full for shorter ones, whichever is faster on such lines (bench/README.md, 'Lazy parsing').
enum class Parsing { by_length, quick, full };

/// Where by_length starts to parse quickly: on shorter lines the full parse, which is vectorised
/// throughout, is faster, and a line that long usually holds a big text that the quick parse
/// skips or cuts without copying.
inline constexpr std::size_t QUICK_PARSE_FROM = std::size_t{1} << 18;

/// The lines a reader has a use for: those whose root is an object whose member key (the last of
/// that key) is a string among values; a reader must do nothing with the others, as it does
/// nothing with a line that does not parse. A parser may then pass over a line it is sure is none
/// of them from its bytes alone (the root not an object, or its members' keys all without escapes
/// and key missing, not a string, or a string without escapes that is none of values), sparing
/// its parse; a line it is not sure of is parsed and visited. While on is false (a reader that
/// needs every line for a while), no line is passed over.
struct KeptLines {
  std::string_view key;
  std::span<const std::string_view> values;
  bool on = true;
};

/// How a reader's files escape their strings, which decides how a Parser reads the short lines it
/// takes together (view_lines_padded).
enum class Escaping {
  /// Nearly every string in written form (Claude Code, Codex): lines under a kilobyte go to
  /// simdjson's second stage, quicker on short lines than the walk.
  written,
  /// Every character beyond ASCII as "\uXXXX" (Grok): every line is walked, each such string
  /// rewritten into written form as it is met, where the second stage would unescape it and the
  /// writer escape it again (bench/README.md, 'Per-line costs').
  beyond_ascii,
};

/// Parses one JSON value per call, reusing its buffers between calls.
/// Accepts exactly one value with optional surrounding whitespace, nesting below 128 levels.
/// When the system has no memory for a parse, it throws std::bad_alloc, as any allocation does:
/// a text is never taken for one that does not parse for want of memory. Readers turn that into
/// an error naming the file (for_each_json_line).
class Parser {
 public:
  /// Without a choice: by_length, or as the innermost ParsingScope living on this thread says
  /// (and with the innermost QuickScanLimit's bound, if any).
  Parser();
  explicit Parser(Parsing parsing);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  /// How the lines to come escape their strings; Escaping::written until said otherwise.
  void expect(Escaping escaping);

  /// Parses text[0, size); at least PADDING bytes after it must be readable. False when the text
  /// is not exactly one JSON value. A text that parses is valid UTF-8: the parser checks it.
  bool parse_padded(const char* text, std::size_t size, Value& out);
  /// Same, for a text without padding (it is copied first).
  bool parse(std::string_view text, Value& out);
  /// Parses like parse_padded and gives a view of the result, absent when the text is not
  /// exactly one JSON value. The view lives until the next parse.
  View view_padded(const char* text, std::size_t size);
  /// Parses the lines of text[0, size) (each ended by a line feed but maybe the last) in one
  /// run of the full parse over them all, where that gives each line the view view_padded gives
  /// it alone: calls visit with each line that holds a value (up to its line feed) and that
  /// view, in order, passing over blank lines, until visit returns false or a line comes that
  /// this run cannot vouch for (one that would not parse alone, say). Returns where the lines
  /// it did not take start: size when it took them all. A last line without a line feed is
  /// never taken: what follows text may be the start of a line not yet read whole. Only a parser
  /// that parses by_length takes lines together, and none from a text long enough to hold a line it
  /// reads quickly. PADDING bytes after text must be readable; each view lives until visit returns.
  /// A line of a kilobyte or more is walked over the first run's structural indexes instead of
  /// parsed into a document (scan::scan_indexed_line): its views are those of the quick parse,
  /// and its strings are carried in written form, as the line holds them or rewritten into that
  /// form in a copy of the line.
  /// With kept (and kept->on), a line that the first run's indexes show is surely not one kept
  /// takes is passed over unparsed, as a line that does not parse is.
  std::size_t view_lines_padded(const char* text, std::size_t size,
                                const std::function<bool(std::string_view, const View&)>& visit,
                                const KeptLines* kept = nullptr);

 private:
  std::unique_ptr<ParserState> impl_;
};

/// While one lives, Parsers made on this thread without a choice parse as it says: for tests and
/// fuzz targets that run the readers on either path, to hold the quick one to the full one.
class ParsingScope {
 public:
  explicit ParsingScope(Parsing parsing);
  ~ParsingScope();
  ParsingScope(const ParsingScope&) = delete;
  ParsingScope& operator=(const ParsingScope&) = delete;

 private:
  Parsing was_;
};

/// While one lives, the quick parse of Parsers made on this thread without a choice gives up on
/// any line of more than max_values values, and the full parse reads it, as it reads a line
/// whose values the system has no memory for: for tests and fuzz targets that hold that
/// fallback to the full parse on lines of every shape.
class QuickScanLimit {
 public:
  explicit QuickScanLimit(std::size_t max_values);
  ~QuickScanLimit();
  QuickScanLimit(const QuickScanLimit&) = delete;
  QuickScanLimit& operator=(const QuickScanLimit&) = delete;

 private:
  std::size_t was_;
};

/// While one lives, the quick parse of Parsers made on this thread without a choice folds an
/// array once its first from elements are all scalars, instead of from a few hundred (the
/// elements of a folded array have no place of their own in the scan; a view walking them
/// parses the array then): for tests and fuzz targets that hold folded arrays to the full parse
/// on short lines.
class QuickScanFolding {
 public:
  explicit QuickScanFolding(std::size_t from);
  ~QuickScanFolding();
  QuickScanFolding(const QuickScanFolding&) = delete;
  QuickScanFolding& operator=(const QuickScanFolding&) = delete;

 private:
  std::size_t was_;
};

/// While one lives, Parsers made on this thread without a choice walk the lines they take
/// together (view_lines_padded) over the first stage's structural indexes from from bytes on,
/// rather than from a kilobyte (shorter lines go to simdjson's second stage, quicker on them): for
/// tests and fuzz targets that hold the walk to the full parse on short lines.
class LineWalkFrom {
 public:
  explicit LineWalkFrom(std::size_t from);
  ~LineWalkFrom();
  LineWalkFrom(const LineWalkFrom&) = delete;
  LineWalkFrom& operator=(const LineWalkFrom&) = delete;

 private:
  std::size_t was_;
};

// ---- inline definitions that need Value complete ----

inline bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::vector<Object::Member>::const_iterator Object::begin() const {
  return members_.begin();
}
inline std::vector<Object::Member>::const_iterator Object::end() const { return members_.end(); }

}  // namespace driftbox::json
