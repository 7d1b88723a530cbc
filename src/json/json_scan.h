// A quick read of one JSON line: its grammar checked and its values located in place, with
// nothing unescaped, converted or copied. What a reader then asks for (a member, an element, a
// string) is taken from the line itself, and a string is unescaped only when it is read. Used by
// Parser for views; shared by the JSON layer's own files only.
//
// The scan accepts a line only where the full parse surely accepts it too; wherever that is not
// plain (a surrogate escape that is not a proper pair, a number that may not fit, deep nesting,
// anything malformed), and wherever it has no room for the line's values, it gives up and Parser
// falls back to the full parse, which decides as it always has. So what the scan accepts, the
// full parse accepts with the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/memory.h"

// The scan has a second form on x86-64, with 32-byte vectors (json_scan_wide.cc).
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define DRIFTBOX_WIDE_SCAN 1
#else
#define DRIFTBOX_WIDE_SCAN 0
#endif

namespace driftbox::json::scan {

// The scanner, in each vector width it is compiled for (json_scanner.h).
namespace narrow {
class Scanner;
}
namespace wide {
class Scanner;
}

enum class NodeKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

/// One value of the line, in 12 bytes: a line of tiny values ("1,1,1,...") holds one per two
/// bytes, so the nodes of any line take at most six times its size, under half of what the full
/// parse allocates for it (about 13.7 bytes a byte: bench/README.md, 'Lines of tiny values').
/// A container's members (for an object: key, value, key, value...) follow it.
struct Node {
  std::uint32_t begin;  // the value's first byte (a string's opening quote), which tells its kind
  std::uint32_t end;    // just after its last byte (a string's closing quote)
  // An object or array: the index just after its last descendant, so that any value is skipped
  // in one step. A string: its size once unescaped. Nothing for the others.
  std::uint32_t extra;
};

/// A scanned line: the text it was scanned from and its values in order, the root first.
/// The nodes are held in a region of their own, whose pages growing moves rather than copies
/// where the system can (Region::grow): growing then never holds the old array beside a new one
/// twice its size, and a huge array never takes the top of the heap, where the allocator would
/// grow it in place on small pages and keep it touched.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const char* text = nullptr;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  const Node& operator[](std::size_t index) const { return nodes()[index]; }

  NodeKind kind(const Node& node) const {
    switch (text[node.begin]) {
      case '{': return NodeKind::Object;
      case '[': return NodeKind::Array;
      case '"': return NodeKind::String;
      case 't': return NodeKind::True;
      case 'f': return NodeKind::False;
      case 'n': return NodeKind::Null;
      default: return NodeKind::Number;
    }
  }
  /// Whether the value at index is a folded array (Scanner::array): one whose elements, all
  /// scalars, have no nodes. An empty array has none either, but nothing between its brackets.
  bool folded(std::uint32_t index) const {
    const Node& node = nodes()[index];
    if (text[node.begin] != '[' || node.extra != index + 1) return false;
    for (std::uint32_t at = node.begin + 1; at + 1 < node.end; ++at) {
      if (text[at] != ' ' && text[at] != '\t' && text[at] != '\n' && text[at] != '\r') return true;
    }
    return false;
  }
  /// The index just after the value at index and all its descendants.
  std::uint32_t next(std::uint32_t index) const {
    const char first = text[nodes()[index].begin];
    return first == '{' || first == '[' ? nodes()[index].extra : index + 1;
  }
  /// A string's size once unescaped.
  std::size_t text_size(const Node& node) const { return node.extra; }
  /// Whether a string holds a backslash: every escape is longer than what it stands for.
  bool escaped(const Node& node) const { return node.extra != node.end - node.begin - 2; }
  /// Whether every string of the line, keys too, is in the written form that is_compact_escaped
  /// tells (the compact writer's escapes only): then no string of it needs that check.
  bool written_form() const { return written_form_; }
  /// The raw bytes between a string's quotes.
  std::string_view raw(const Node& node) const {
    return {text + node.begin + 1, static_cast<std::size_t>(node.end - node.begin - 2)};
  }

  /// Frees the nodes' memory.
  void release();

 private:
  friend class narrow::Scanner;
  friend class wide::Scanner;
  Node* nodes() const { return reinterpret_cast<Node*>(nodes_.data()); }
  Region nodes_;
  // A line walked over the first stage's indexes whose strings were not all in written form,
  // copied with them rewritten into it (scan_indexed_line): text then points here.
  std::string rewritten_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool written_form_ = true;
};

/// The most values a line of size bytes can hold: each but the last is followed by a comma, a
/// colon or a closing bracket ("[]" is two bytes).
inline std::size_t most_values(std::size_t size) { return size / 2 + 2; }

/// An array is folded once this many of its elements, its first, are scalars: below it the
/// nodes of a short list of numbers cost less than parsing it again when read.
inline constexpr std::size_t FOLD_ARRAYS_FROM = 256;

/// What a scan may hold: at most max_values nodes, and arrays folded from fold_arrays_from
/// scalars on (SIZE_MAX: never).
struct Room {
  std::size_t max_values = SIZE_MAX;
  std::size_t fold_arrays_from = FOLD_ARRAYS_FROM;
};

/// Scans text[0, size) as one JSON value with optional surrounding whitespace; the text must be
/// valid UTF-8 (checked elsewhere) and may be read up to 64 bytes past its end. False when the
/// scan gives up (the text may still be JSON: see above). It also gives up on a line that needs
/// more than room.max_values nodes, and when the system has no memory for the nodes (nothing is
/// thrown); then the nodes' memory is released, so that the full parse has it.
bool scan_line(const char* text, std::size_t size, Line& line, const Room& room = {});

/// The same scan of text[0, size), a line of a longer text whose structural indexes simdjson's
/// first stage found (where each value, key, bracket, colon and comma starts): structurals holds
/// count of them from the line's first on, offset is where the line starts in the text they
/// index, and taken is set to how many are the line's. The first stage must have found the whole
/// text UTF-8, with no string that holds a byte below 0x20. Arrays are not folded (such lines are
/// short). The line's strings come in written form (is_compact_escaped): a line that holds a
/// string escaped otherwise is copied into the line's own memory with each such string rewritten
/// into that form, and line.text is then that copy, which lives until the line's next scan.
bool scan_indexed_line(const char* text, std::size_t size, const std::uint32_t* structurals,
                       std::size_t count, std::uint32_t offset, Line& line, const Room& room,
                       std::size_t& taken);

/// Whether this processor runs the scan's form with 32-byte vectors (AVX2), which the walk of
/// lines taken together (scan_indexed_line) then takes; and, for the tests and fuzz targets that
/// hold both forms to the full parse, a choice of the other form (wide taken only where available).
bool wide_scan_available();
void take_wide_scan(bool wide);

/// Appends a scanned string's unescaped text to out, stopping once at least limit bytes are
/// appended (whole characters only: up to three bytes more).
void append_unescaped(std::string_view raw, std::string& out, std::size_t limit = SIZE_MAX);

}  // namespace driftbox::json::scan
