// A quick read of one JSON line: its grammar checked and its values located in place, with
// nothing unescaped, converted or copied. What a reader then asks for (a member, an element, a
// string) is taken from the line itself, and a string is unescaped only when it is read. Used by
// Parser for views; shared by the JSON layer's own files only.
//
// The scan accepts a line only where the full parse surely accepts it too; wherever that is not
// plain (a surrogate escape that is not a proper pair, a number that may not fit, deep nesting,
// anything malformed) it gives up and Parser falls back to the full parse, which decides as it
// always has. So what the scan accepts, the full parse accepts with the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace driftbox::json::scan {

enum class NodeKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

/// One value of the line. A container's members (for an object: key, value, key, value...)
/// follow it, and next is the index just after its last descendant, so any value is skipped in
/// one step.
struct Node {
  std::uint32_t begin;  // the value's first byte (a string's opening quote)
  std::uint32_t end;    // just after its last byte (a string's closing quote)
  std::uint32_t next;
  std::uint32_t text_size;  // a string's size once unescaped
  NodeKind kind;
  bool escaped;  // a string that holds a backslash
};

/// A scanned line: the text it was scanned from and its values in order, the root first.
struct Line {
  const char* text = nullptr;
  std::vector<Node> nodes;

  /// The raw bytes between a string's quotes.
  std::string_view raw(const Node& node) const {
    return {text + node.begin + 1, static_cast<std::size_t>(node.end - node.begin - 2)};
  }
};

/// Scans text[0, size) as one JSON value with optional surrounding whitespace; the text must be
/// valid UTF-8 (checked elsewhere) and may be read up to 64 bytes past its end. False when the
/// scan gives up (the text may still be JSON: see above).
bool scan_line(const char* text, std::size_t size, Line& line);

/// Appends a scanned string's unescaped text to out, stopping once at least limit bytes are
/// appended (whole characters only: up to three bytes more).
void append_unescaped(std::string_view raw, std::string& out, std::size_t limit = SIZE_MAX);

}  // namespace driftbox::json::scan
