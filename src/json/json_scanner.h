// The quick scan of a JSON line itself (Scanner), shared by the two files that compile it: once
// with the JSON layer's usual vector forms (json_scan.cc), and once more, on x86-64, with
// 32-byte ones for processors that have them (json_scan_wide.cc). Each compilation puts it in a
// namespace of its own (DRIFTBOX_VECTOR_WIDTH, from json_bytes.h). Included by those two files
// only, each of which includes it once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json.h"
#include "json/json_bytes.h"
#include "json/json_scan.h"

namespace driftbox::json::scan {

// The wide form's entry point, which the usual one hands a line to where the processor has it.
namespace wide {
bool scan_indexed_line(const char* text, std::size_t size, const std::uint32_t* structurals,
                       std::size_t count, std::uint32_t offset, Line& line, const Room& room,
                       std::size_t& taken);
}  // namespace wide

namespace DRIFTBOX_VECTOR_WIDTH {

// The full parse takes 127 levels of nesting; the scan leaves anything near that to it.
constexpr int MAX_DEPTH = 100;
// Offsets are held in 32 bits; the full parse refuses lines this long anyway.
constexpr std::size_t MAX_SIZE = 0xFFFFFF00;
// The room for nodes a line starts with: 12 KB.
constexpr std::size_t MIN_NODES = 1024;
// Integers of up to 18 digits fit both 64-bit forms; floats of up to 19 significant digits and
// an exponent up to 280 are finite and normal. Longer numbers are left to the full parse.
constexpr std::size_t MAX_INTEGER_DIGITS = 18;
constexpr std::size_t MAX_FLOAT_DIGITS = 19;
constexpr int MAX_EXPONENT = 280;

// What each byte is as the letter after a backslash: 0 when it makes no two-character escape,
// else LETTER, plus SLASH for '/', which the compact writer never escapes.
constexpr unsigned char LETTER = 1, SLASH = 2;
constexpr std::array<unsigned char, 256> TWO_CHARACTER_ESCAPE = [] {
  std::array<unsigned char, 256> table{};
  for (const unsigned char c : std::string_view("\"\\bfnrt")) table[c] = LETTER;
  table['/'] = LETTER | SLASH;
  return table;
}();

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Each byte's value as a hex digit, -1 for the bytes that are not one: a lookup, as a giant
// terminal log escapes every colour sequence's ESC as "\u001b".
constexpr std::array<signed char, 256> HEX_VALUES = [] {
  std::array<signed char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
               : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
               : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                      : -1;
  }
  return table;
}();

inline int hex_value(char c) { return HEX_VALUES[static_cast<unsigned char>(c)]; }

// The four hex digits at p as a number, or -1.
inline int hex4(const char* p) {
  const int a = hex_value(p[0]), b = hex_value(p[1]), c = hex_value(p[2]), d = hex_value(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

inline std::size_t utf8_size(unsigned code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of code_point at to, returning its size.
inline std::size_t write_utf8(unsigned code_point, char* to) {
  if (code_point < 0x80) {
    to[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    to[0] = static_cast<char>(0xC0 | (code_point >> 6));
    to[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    to[0] = static_cast<char>(0xE0 | (code_point >> 12));
    to[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  to[0] = static_cast<char>(0xF0 | (code_point >> 18));
  to[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  to[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  to[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

inline void append_utf8(unsigned code_point, std::string& out) {
  char bytes[4];
  out.append(bytes, write_utf8(code_point, bytes));
}

class Scanner {
 public:
  Scanner(const char* text, std::size_t size, Line& line, std::size_t max_values,
          std::size_t fold_from)
      : text_(text), size_(size), line_(line), max_values_(max_values), fold_from_(fold_from) {
    line_.text = text;
    line_.size_ = 0;
    line_.written_form_ = true;
  }

  bool run() {
    skip_space();
    if (at_ == size_ || !value(0)) return false;
    skip_space();
    return at_ == size_;
  }
  // Whether run gave up for want of room for its nodes.
  bool out_of_room() const { return out_of_room_; }

  // The same scan, of a line whose structural indexes are at hand: count of them from the
  // line's first on (some may be of later lines), base the line's offset in the text they index.
  bool run_indexed(const std::uint32_t* structurals, std::size_t count, std::uint32_t base) {
    indexes_ = structurals;
    base_ = base;
    count_ = line_index_count(structurals, count, base + static_cast<std::uint32_t>(size_));
    if (!has(0) || !indexed_value(0) || has(next_)) return false;
    if (rewriting_) {
      // The rest of the line after its last rewritten string.
      char* const copy = line_.rewritten_.data();
      copy_stretch(copy + (copied_ - shift_), copied_, size_);
      line_.text = copy;
    }
    return true;
  }
  // How many of the indexes the line took.
  std::size_t indexes_taken() const { return next_; }

 private:
  void skip_space() {
    while (at_ < size_ && is_space(text_[at_])) ++at_;
  }

  // A node for the value starting at begin, its index in index; false when there is no room.
  bool open(std::size_t begin, std::size_t& index) {
    if (line_.size_ == line_.capacity_ && !grow()) return false;
    index = line_.size_++;
    line_.nodes()[index].begin = static_cast<std::uint32_t>(begin - shift_);
    return true;
  }
  // Ends the value at index just before at_; extra as Node says.
  void close(std::size_t index, std::size_t extra) {
    Node& node = line_.nodes()[index];
    node.end = static_cast<std::uint32_t>(at_ - shift_);
    node.extra = static_cast<std::uint32_t>(extra);
  }

  // Doubles the room, up to max_values_; false at that bound or when memory runs out.
  bool grow() {
    const std::size_t wanted =
        std::min(max_values_, std::max<std::size_t>(2 * line_.capacity_, MIN_NODES));
    if (wanted <= line_.capacity_) {
      out_of_room_ = true;
      return false;
    }
    // Node is trivially copyable, so its pages may move.
    if (!line_.nodes_.grow(wanted * sizeof(Node))) {
      out_of_room_ = true;
      return false;
    }
    line_.capacity_ = std::min(max_values_, line_.nodes_.size() / sizeof(Node));
    return true;
  }

  bool value(int depth) {
    if (at_ >= size_) return false;
    switch (text_[at_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string();
      default: return scalar(true);
    }
  }

  // A number, true, false or null: with a node of its own when keep is set, else only checked.
  bool scalar(bool keep) {
    switch (text_[at_]) {
      case 't': return literal("true", keep);
      case 'f': return literal("false", keep);
      case 'n': return literal("null", keep);
      default: return number(keep);
    }
  }

  // What follows a literal or a number is checked by the grammar around it: only whitespace, a
  // comma, a closing bracket or the end of the line may come next.
  bool literal(std::string_view word, bool keep) {
    if (size_ - at_ < word.size() || std::memcmp(text_ + at_, word.data(), word.size()) != 0) {
      return false;
    }
    std::size_t index = 0;
    if (keep && !open(at_, index)) return false;
    at_ += word.size();
    if (keep) close(index, 0);
    return true;
  }

  bool number(bool keep) {
    std::size_t p = at_;
    if (text_[p] == '-') ++p;
    if (p >= size_ || !is_digit(text_[p])) return false;
    const std::size_t digits_from = p;
    if (text_[p] == '0') {
      ++p;
    } else {
      while (p < size_ && is_digit(text_[p])) ++p;
    }
    std::size_t digits = p - digits_from;
    bool is_float = false;
    if (p < size_ && text_[p] == '.') {
      const std::size_t fraction = ++p;
      while (p < size_ && is_digit(text_[p])) ++p;
      if (p == fraction) return false;
      digits += p - fraction;
      is_float = true;
    }
    if (p < size_ && (text_[p] == 'e' || text_[p] == 'E')) {
      ++p;
      if (p < size_ && (text_[p] == '+' || text_[p] == '-')) ++p;
      const std::size_t exponent_from = p;
      int exponent = 0;
      while (p < size_ && is_digit(text_[p])) {
        if (p - exponent_from >= 3) return false;
        exponent = exponent * 10 + (text_[p] - '0');
        ++p;
      }
      if (p == exponent_from || exponent > MAX_EXPONENT) return false;
      is_float = true;
    }
    if (digits > (is_float ? MAX_FLOAT_DIGITS : MAX_INTEGER_DIGITS)) return false;
    std::size_t index = 0;
    if (keep && !open(at_, index)) return false;
    at_ = p;
    if (keep) close(index, 0);
    return true;
  }

  // An object or an array: members (for an object, a key, a colon and a value) separated by
  // commas up to the closing bracket.
  template <typename Member>
  bool container(char closing, int depth, Member member) {
    std::size_t index;
    if (depth > MAX_DEPTH || !open(at_, index)) return false;
    ++at_;
    skip_space();
    if (at_ < size_ && text_[at_] == closing) {
      ++at_;
      close(index, line_.size_);
      return true;
    }
    for (;;) {
      if (!member()) return false;
      skip_space();
      if (at_ >= size_) return false;
      if (text_[at_] == ',') {
        ++at_;
        skip_space();
      } else if (text_[at_] == closing) {
        ++at_;
        close(index, line_.size_);
        return true;
      } else {
        return false;
      }
    }
  }

  bool object(int depth) {
    return container('}', depth, [&] {
      if (at_ >= size_ || text_[at_] != '"' || !string()) return false;
      skip_space();
      if (at_ >= size_ || text_[at_] != ':') return false;
      ++at_;
      skip_space();
      return value(depth);
    });
  }

  // An array whose first fold_from_ elements are all numbers, true, false or null is folded:
  // their nodes are dropped and the rest are only checked, each of them a scalar too (anything
  // else gives the line up to the full parse). Readers hardly ever look into such an array (a
  // tool's samples, a pixel dump), and one of millions of single digits would otherwise take six
  // times its size in nodes; the rare reader that walks one has it parsed then (View).
  bool array(int depth) {
    const std::size_t index = line_.size_;
    std::size_t scalars = 0;
    bool folded = false;
    return container(']', depth, [&] {
      if (folded) return folded_scalars();
      // A scalar is told by its first byte, and takes one node.
      const bool scalar_element = at_ < size_ && is_scalar_start(text_[at_]);
      if (!value(depth)) return false;
      if (scalars == SIZE_MAX || !scalar_element) {
        scalars = SIZE_MAX;  // not folded: an element that is no scalar came first
        return true;
      }
      if (++scalars == fold_from_) {
        line_.size_ = index + 1;
        folded = true;
      }
      return true;
    });
  }

  static bool is_scalar_start(char c) { return c != '"' && c != '{' && c != '['; }

  // The elements of a folded array from at_ on, each a scalar after a comma, up to the first
  // byte after one that is no comma (the container checks it). Plain integers and commas, the
  // bulk of such an array, are taken without a call each.
  bool folded_scalars() {
    std::size_t blocks_from = at_;
    for (;;) {
      if (VECTOR_MASKS && at_ >= blocks_from) {
        plain_integer_blocks();
        // Where the blocks stop (white space, a sign, the closing bracket), the next 64 bytes
        // are taken an element at a time before blocks are tried again.
        blocks_from = at_ + 64;
      }
      if (!plain_integer() && !(at_ < size_ && is_scalar_start(text_[at_]) && scalar(false))) {
        return false;
      }
      if (at_ < size_ && text_[at_] == ',') {
        ++at_;
      } else {
        skip_space();
        if (at_ >= size_ || text_[at_] != ',') return true;
        ++at_;
      }
      skip_space();
    }
  }

  // From at_, an element's start, whole blocks of 64 bytes up to their last comma as long as
  // they hold nothing but plain integers (as plain_integer() takes them) and a comma after each:
  // those are passed over at once. A block that holds anything else is left to the caller.
  void plain_integer_blocks() {
    while (size_ - at_ >= 64) {
      const NumberMasks masks = number_masks(text_ + at_);
      if ((masks.digits | masks.commas) != ~std::uint64_t{0} || masks.commas == 0) return;
      const auto last_comma = static_cast<unsigned>(63 - __builtin_clzll(masks.commas));
      const std::uint64_t taken =
          last_comma == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last_comma) - 1;
      const std::uint64_t digits = masks.digits & taken;
      const std::uint64_t commas = masks.commas & taken;
      // Each element's first byte: the block's first, and each after a comma.
      const std::uint64_t firsts = (commas << 1) | 1;
      // Runs of at least 2, 4, 8 and 16 digits, by where they start; then 19.
      const std::uint64_t two = digits & (digits >> 1);
      const std::uint64_t four = two & (two >> 2);
      const std::uint64_t eight = four & (four >> 4);
      const std::uint64_t sixteen = eight & (eight >> 8);
      const bool empty_element = (commas & firsts) != 0;
      const bool leading_zero = (firsts & masks.zeros & (digits >> 1)) != 0;
      const bool too_long = (sixteen & (two >> 16) & (digits >> 18)) != 0;
      if (empty_element || leading_zero || too_long) return;
      at_ += last_comma + 1;
    }
  }

  // An integer of up to MAX_INTEGER_DIGITS digits without a sign, fraction or exponent, passed
  // over; false, leaving at_, for anything else, which number() decides.
  bool plain_integer() {
    const std::size_t end = std::min(size_, at_ + MAX_INTEGER_DIGITS + 1);
    std::size_t p = at_;
    if (p >= end || !is_digit(text_[p])) return false;
    if (text_[p] == '0') {
      ++p;
    } else {
      while (p < end && is_digit(text_[p])) ++p;
    }
    if (p < size_) {
      const char next = text_[p];
      if (is_digit(next) || next == '.' || next == 'e' || next == 'E') return false;
    }
    at_ = p;
    return true;
  }

  // Checks the escape whose backslash is at at when it is not a two-character one (string()
  // takes those): only "\u" and four hex digits, or a pair of them for a character beyond
  // U+FFFF, is valid. Sets after to the byte after it and adds to saved how many bytes longer it
  // is than what it stands for. Whether the line is in written form is found here too, rather
  // than by a second walk over a giant text when it is carried: a "\u" escape is the compact
  // writer's only for a control character without a two-character escape, in lowercase hex.
  bool unicode_escape(std::size_t at, std::size_t& after, std::size_t& saved) {
    if (at + 1 >= size_ || text_[at + 1] != 'u') return false;
    if (line_.written_form_ && compact_escape_end(text_ + at, text_ + size_) == nullptr) {
      line_.written_form_ = false;
    }
    if (at + 6 > size_) return false;
    const int code = hex4(text_ + at + 2);
    if (code < 0) return false;
    if (code >= 0xD800 && code <= 0xDFFF) {
      // Only a high surrogate followed by a low one: anything else is left to the full parse.
      if (code >= 0xDC00 || at + 12 > size_ || text_[at + 6] != '\\' || text_[at + 7] != 'u') {
        return false;
      }
      const int low = hex4(text_ + at + 8);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      after = at + 12;
      saved += 12 - 4;
      return true;
    }
    after = at + 6;
    saved += 6 - utf8_size(static_cast<unsigned>(code));
    return true;
  }

  // Sixty-four bytes at a time, stopping only at quotes, backslashes and control characters.
  // The two-character escapes, all but a few of a giant text's (line feeds, tabs, quotes), are
  // taken in line: one table lookup for the letter after the backslash, and both bytes taken off
  // the block's mask, so that neither the letter nor where the escape ends decides a branch (a
  // pasted log escapes every dozen bytes or so).
  bool string() {
    const std::size_t begin = at_;
    std::size_t p = begin + 1;
    std::size_t saved = 0;
    unsigned letters = 0;            // the kinds of its two-character escapes, or-ed
    std::uint64_t letter_first = 0;  // 1 when the block starts with the letter of an escape
    for (;;) {
      std::uint64_t mask = escape_mask(text_ + p) & ~letter_first;
      letter_first = 0;
      // Nothing past the text counts: a string that runs into it is not closed.
      if (size_ - p < 64) mask &= (std::uint64_t{1} << (size_ - p)) - 1;
      std::size_t resume = p + 64;
      while (mask != 0) {
        const auto position = static_cast<unsigned>(__builtin_ctzll(mask));
        const std::size_t at = p + position;
        const char c = text_[at];
        if (c == '\\') {
          // The byte after the last one of the text is padding, which is readable.
          const auto letter = static_cast<unsigned char>(text_[at + 1]);
          const unsigned kind = TWO_CHARACTER_ESCAPE[letter];
          if (kind != 0 && at + 1 < size_) {
            ++saved;
            letters |= kind;
            mask &= mask - 1;                         // the backslash
            mask &= ~(std::uint64_t{2} << position);  // the letter, in this block
            letter_first = (position + 1) >> 6;       // or the next block's first byte
            continue;
          }
          std::size_t after = 0;
          if (!unicode_escape(at, after, saved)) return false;
          if (after - p >= 64) {
            resume = after;
            break;
          }
          mask &= ~std::uint64_t{0} << (after - p);
          continue;
        }
        if (c != '"') return false;  // a control character
        if ((letters & SLASH) != 0) line_.written_form_ = false;
        std::size_t index;
        if (!open(begin, index)) return false;
        at_ = at + 1;
        close(index, at - begin - 1 - saved);
        return true;
      }
      if (resume == p + 64 && resume > size_) return false;
      p = resume;
    }
  }

  // ---- A line walked over the structural indexes of simdjson's first stage (run_indexed) ----
  // Those indexes give where each value, each key and each bracket, colon and comma starts, in
  // order; the first stage has checked the text as UTF-8 and seen that no string holds a byte
  // below 0x20 or runs on past its line. So the walk goes from index to index, and reads
  // through nothing but strings, a block at a time. Its strings, keys too, come out in written
  // form, which is what readers carry and writers copy: a string in that form already is taken
  // as it stands; one escaped otherwise (Grok escapes every character beyond ASCII as "\uXXXX")
  // is rewritten into it, in a copy of the line (rewritten_string).

  // How many of the count indexes at structurals, which ascend from the line's first, come
  // before end (the line's end in the text they index): found once for the line, by steps that
  // double and then a binary search, so that whether an index is the line's is one compare
  // rather than a load and two (measured: 1.1% of the instructions of a 10 MB Claude Code
  // session into Codex; bench/README.md, 'Per-line costs').
  static std::size_t line_index_count(const std::uint32_t* structurals, std::size_t count,
                                      std::uint32_t end) {
    std::size_t below = 0;  // structurals[below - 1] < end, or below is 0
    std::size_t step = 1;
    while (below + step <= count && structurals[below + step - 1] < end) {
      below += step;
      step *= 2;
    }
    // The binary search written out, not std::lower_bound: a function of the standard library
    // instantiated here would be compiled for the wide form's instructions, and the linker may
    // keep that copy for the whole program.
    std::size_t stop = std::min(count, below + step);
    while (below < stop) {
      const std::size_t middle = below + (stop - below) / 2;
      if (structurals[middle] < end) {
        below = middle + 1;
      } else {
        stop = middle;
      }
    }
    return below;
  }

  // Whether index i is one of the line's.
  bool has(std::size_t i) const { return i < count_; }
  std::size_t place(std::size_t i) const { return indexes_[i] - base_; }
  // Where what follows the value just taken ends: at the next index of the line, or its end.
  std::size_t next_place() const { return has(next_) ? place(next_) : size_; }

  bool indexed_value(int depth) {
    const std::size_t begin = place(next_);
    switch (text_[begin]) {
      case '{': return indexed_container('}', depth + 1);
      case '[': return indexed_container(']', depth + 1);
      case '"': return indexed_string();
      default: {
        at_ = begin;
        if (!scalar(true)) return false;
        ++next_;
        // A byte after a number or a literal that is neither white space nor where the next
        // index is starts no value: the first stage indexes none after those.
        const std::size_t end = next_place();
        for (std::size_t p = at_; p < end; ++p) {
          if (!is_space(text_[p])) return false;
        }
        return true;
      }
    }
  }

  bool indexed_container(char closing, int depth) {
    const bool object = closing == '}';
    std::size_t index;
    if (depth > MAX_DEPTH || !open(place(next_), index)) return false;
    ++next_;
    if (!has(next_)) return false;
    if (text_[place(next_)] != closing) {
      for (;;) {
        if (object) {
          if (text_[place(next_)] != '"' || !indexed_string()) return false;
          if (!has(next_) || text_[place(next_)] != ':') return false;
          ++next_;
          if (!has(next_)) return false;
        }
        if (!indexed_value(depth) || !has(next_)) return false;
        const char c = text_[place(next_)];
        if (c == closing) break;
        if (c != ',') return false;
        ++next_;
        if (!has(next_)) return false;
      }
    }
    at_ = place(next_) + 1;
    ++next_;
    close(index, line_.size_);
    return true;
  }

  // A string ends at the last quote before what follows it, only white space between: the
  // first stage has found where it ends, and no index falls inside it; a byte other than white
  // space after the quote starts no value (it has no index) and gives the line up.
  bool indexed_string() {
    const std::size_t begin = place(next_);
    ++next_;
    std::size_t end = next_place();
    while (end > begin + 2 && is_space(text_[end - 1])) --end;
    if (end < begin + 2 || text_[end - 1] != '"') return false;
    // Once the line is being copied, a string goes into the copy whatever its form: in written
    // form it comes out as it stands, and it is read once rather than checked and then copied.
    if (rewriting_) return rewritten_string(begin, end);
    std::size_t saved = 0;
    char* unused = nullptr;
    if (!written_between<false>(begin + 1, end - 1, unused, saved)) {
      return rewritten_string(begin, end);
    }
    std::size_t index;
    if (!open(begin, index)) return false;
    at_ = end;
    close(index, end - begin - 2 - saved);
    return true;
  }

  // The string from its opening quote at begin to just after its closing one at end, escaped
  // otherwise than in written form, rewritten into it in the line's copy: what comes before it
  // since the last string rewritten is copied as it stands, then its bytes, rewritten. No
  // escaping is shorter than the written form, so the copy is never longer than the line, and
  // what follows the string moves up by what it saved (shift_): the nodes hold places in the
  // copy.
  bool rewritten_string(std::size_t begin, std::size_t end) {
    std::string& copy = line_.rewritten_;
    if (!rewriting_) {
      if (copy.size() < size_ + PADDING) copy.resize(size_ + PADDING);
      rewriting_ = true;
    }
    std::size_t index;
    if (!open(begin, index)) return false;
    char* const start = copy_stretch(copy.data() + (copied_ - shift_), copied_, begin + 1);
    char* out = start;
    std::size_t saved = 0;
    if (!written_between<true>(begin + 1, end - 1, out, saved)) return false;
    const auto written = static_cast<std::size_t>(out - start);
    shift_ += (end - begin - 2) - written;
    copied_ = end - 1;  // the closing quote goes with what follows
    at_ = end;
    close(index, written - saved);
    return true;
  }

  // Reads text_[from, to), a string's bytes, for their written form; saved is then how many
  // bytes longer its escapes are than what they stand for. The first stage has seen that they
  // hold no quote that is not escaped and nothing below 0x20; what is left is the escapes'
  // letters, found a block at a time, the compact writer's two-character ones by vector compares.
  // Without REWRITE the bytes are only checked: false at an escape the compact writer does not
  // write. With it they are copied to out, which moves past them, and each such escape is
  // rewritten (rewrite_escape): false then only for what the scan leaves to the full parse (a
  // surrogate escape that is not a proper pair) and for an escape that is not valid.
  template <bool REWRITE>
  bool written_between(std::size_t from, std::size_t to, char*& out, std::size_t& saved) {
    std::size_t escape_bytes = 0;  // each escape's backslash and letter
    std::size_t others = 0;        // escapes not among the compact writer's two-character ones
    std::size_t longer = 0;        // how many bytes longer the others are, once written
    std::size_t done = from;       // what is copied or rewritten so far
    std::uint64_t carry = 0;       // 1 when the block starts with the letter of an escape
    // Most strings of a line are short and hold no escape at all.
    for (std::size_t p = from + first_backslash(text_ + from, to - from); p < to; p += 64) {
      const std::size_t left = to - p;
      const std::uint64_t within = left < 64 ? (std::uint64_t{1} << left) - 1 : ~std::uint64_t{0};
      const std::uint64_t backslashes = backslash_mask(text_ + p) & within & ~carry;
      if ((backslashes | carry) == 0) continue;
      const std::uint64_t letters = (letters_after_runs(backslashes) | carry) & within;
      const std::uint64_t other_letters = letters & ~compact_letter_mask(text_ + p);
      escape_bytes += bit_count(backslashes | letters);
      // Besides the two-character ones, in written form only a "\u" as the compact writer
      // writes it, for a control character that has no two-character escape. They are few: each
      // is counted here rather than the block's bits again.
      for (std::uint64_t rest = other_letters; rest != 0; rest &= rest - 1) {
        ++others;
        const std::size_t letter = p + static_cast<std::size_t>(__builtin_ctzll(rest));
        if constexpr (REWRITE) {
          if (letter < done) continue;  // the low half of a surrogate pair, rewritten already
          out = copy_stretch(out, done, letter - 1);
          done = letter - 1;
          if (!rewrite_escape(done, to, out, longer)) return false;
        } else {
          if (text_[letter] != 'u' ||
              compact_escape_end(text_ + letter - 1, text_ + to) == nullptr) {
            return false;
          }
          longer += 5;
        }
      }
      carry = escapes_next_block(backslashes) ? 1 : 0;
    }
    if constexpr (REWRITE) out = copy_stretch(out, done, to);
    // Each escape stands for a byte: the two-character ones are a byte longer.
    saved = escape_bytes / 2 - others + longer;
    return true;
  }

  // Writes at out the written form of what the escape at text_[at] (not one of the compact
  // writer's two-character escapes) stands for, and moves at past it and out past what it wrote;
  // adds to longer how much longer what it wrote is than that. False for an escape that is not
  // valid and for a surrogate escape that is not a high one followed by a low one.
  bool rewrite_escape(std::size_t& at, std::size_t to, char*& out, std::size_t& longer) const {
    const char letter = text_[at + 1];
    if (letter == '/') {
      *out++ = '/';
      at += 2;
      return true;
    }
    if (letter != 'u' || to - at < 6) return false;
    int code = hex4(text_ + at + 2);
    if (code < 0) return false;
    at += 6;
    if (code >= 0xD800 && code <= 0xDFFF) {
      if (code >= 0xDC00 || to - at < 6 || text_[at] != '\\' || text_[at + 1] != 'u') return false;
      const int low = hex4(text_ + at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      at += 6;
    }
    if (code >= 0x10000) {
      out += write_utf8(static_cast<unsigned>(code), out);
      return true;
    }
    if (code >= 0x80) {
      // Two bytes or three, chosen without a branch: a text mixes scripts. The escape took six,
      // so the third may be written either way.
      const auto c = static_cast<unsigned>(code);
      const bool three = c >= 0x800;
      out[0] = static_cast<char>(three ? 0xE0 | (c >> 12) : 0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | ((three ? c >> 6 : c) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      out += three ? 3 : 2;
      return true;
    }
    const auto byte = static_cast<unsigned char>(code);
    if (const char short_letter = short_escape_letter(byte)) {
      out[0] = '\\';
      out[1] = short_letter;
      out += 2;
      longer += 1;
    } else if (byte < 0x20) {
      constexpr char HEX[] = "0123456789abcdef";
      std::memcpy(out, "\\u00", 4);
      out[4] = HEX[byte >> 4];
      out[5] = HEX[byte & 15];
      out += 6;
      longer += 5;
    } else {
      *out++ = static_cast<char>(byte);
    }
    return true;
  }

  // Copies text_[from, to) to out and returns where the copy ends: 32 bytes at a time and the
  // first 32 whatever the size (most stretches between a text's escapes are short, and none at
  // all between the characters of a word escaped each), so up to 32 more are read and written,
  // which the line's PADDING bytes and its copy's hold (the copy is never longer than the line
  // up to where it has come).
  char* copy_stretch(char* out, std::size_t from, std::size_t to) const {
    std::memcpy(out, text_ + from, 32);
    for (std::size_t at = from + 32; at < to; at += 32) {
      std::memcpy(out + (at - from), text_ + at, 32);
    }
    return out + (to - from);
  }

  const char* text_;
  std::size_t size_;
  std::size_t at_ = 0;
  Line& line_;
  const std::size_t max_values_;
  const std::size_t fold_from_;
  bool out_of_room_ = false;
  // The walk over structural indexes: the line's first, how many there are from it (some may
  // be of later lines), the offset of the line in the text they index, and the next one to take.
  const std::uint32_t* indexes_ = nullptr;
  std::size_t count_ = 0;
  std::uint32_t base_ = 0;
  std::size_t next_ = 0;
  // A line rewritten into written form (rewritten_string): whether it is, how much of the line
  // is copied (or rewritten) so far, and how much shorter the copy is up to there.
  bool rewriting_ = false;
  std::size_t copied_ = 0;
  std::size_t shift_ = 0;
};

// scan_indexed_line (json_scan.h) in this vector width.
bool scan_indexed_line(const char* text, std::size_t size, const std::uint32_t* structurals,
                       std::size_t count, std::uint32_t offset, Line& line, const Room& room,
                       std::size_t& taken) {
  if (size > MAX_SIZE) return false;
  Scanner scanner(text, size, line, std::min(room.max_values, most_values(size)), SIZE_MAX);
  if (scanner.run_indexed(structurals, count, offset)) {
    taken = scanner.indexes_taken();
    return true;
  }
  if (scanner.out_of_room()) line.release();
  return false;
}

}  // namespace DRIFTBOX_VECTOR_WIDTH
}  // namespace driftbox::json::scan
