// The byte masks and the escaper built on them, held to byte-at-a-time forms on random texts: a
// program of its own, without GoogleTest, so that the release check can run it on each machine
// the release ships for (aarch64 under qemu), whose vector code the test suite, built for this
// machine only, never runs. Prints what differs and exits 1 when anything does.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "byte_masks_wide.h"
#include "json/json.h"
#include "json/json_bytes.h"
#include "json/json_scan.h"
#include "reference_json.h"

namespace {

using driftbox::json::needs_escape;

int differences = 0;

void report(const char* what, const std::string& text) {
  if (++differences > 10) return;
  std::printf("byte_masks_check: %s differs for a text of %zu bytes:", what, text.size());
  for (const unsigned char c : text) std::printf(" %02x", c);
  std::printf("\n");
}

// A text mostly of letters, with every kind of byte the masks and escapes tell apart among them.
std::string random_text(std::mt19937& random, std::size_t size) {
  static constexpr char SPECIAL[] = "\"\\\n\t\b\f\r\x01\x1f \x7f\x80\xff\xc3\xa9/u";
  std::string text(size, 'a');
  for (char& c : text) {
    const std::uint32_t draw = random();
    if (draw % 4 == 0) {
      c = SPECIAL[draw / 4 % (sizeof SPECIAL - 1)];
    } else if (draw % 16 == 1) {
      c = static_cast<char>(draw >> 8);  // any byte at all
    } else {
      c = static_cast<char>('a' + draw / 4 % 26);
    }
  }
  return text;
}

void check_masks(const std::string& block) {
  std::uint64_t escapes = 0, backslashes = 0, letters = 0, digits = 0;
  for (int i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(block[static_cast<std::size_t>(i)]);
    if (needs_escape(c)) escapes |= std::uint64_t{1} << i;
    if (c == '\\') backslashes |= std::uint64_t{1} << i;
    if (std::string_view("\"\\btnfr").find(static_cast<char>(c)) != std::string_view::npos) {
      letters |= std::uint64_t{1} << i;
    }
    if (c >= '0' && c <= '9') digits |= std::uint64_t{1} << i;
  }
  std::size_t bits = 0;
  for (std::uint64_t rest = escapes ^ letters; rest != 0; rest &= rest - 1) ++bits;
  if (driftbox::json::bit_count(escapes ^ letters) != bits) report("bit_count", block);
  if (driftbox::json::number_masks(block.data()).digits != digits) report("number_masks", block);
#if DRIFTBOX_WIDE_SCAN
  // The wide forms, where the program has them (x86-64) and this processor runs them.
  if (driftbox::json::scan::wide_scan_available()) {
    namespace wide = driftbox::testing::wide_masks;
    if (wide::escape_mask(block.data()) != escapes) report("wide escape_mask", block);
    if (wide::backslash_mask(block.data()) != backslashes) report("wide backslash_mask", block);
    if (wide::compact_letter_mask(block.data()) != letters) {
      report("wide compact_letter_mask", block);
    }
    if (wide::bit_count(escapes ^ letters) != bits) report("wide bit_count", block);
  }
#endif
  if (driftbox::json::escape_mask(block.data()) != escapes) report("escape_mask", block);
  if (driftbox::json::backslash_mask(block.data()) != backslashes) {
    report("backslash_mask", block);
  }
  if (driftbox::json::compact_letter_mask(block.data()) != letters) {
    report("compact_letter_mask", block);
  }
  // Read from a block with room after it, as a line's padding gives.
  const std::string padded = block + std::string(16, '\\');
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 40u, 64u}) {
    const std::size_t found = std::string_view(block).substr(0, size).find('\\');
    if (driftbox::json::first_backslash(padded.data(), size) !=
        (found == std::string_view::npos ? size : found)) {
      report("first_backslash", block);
    }
#if DRIFTBOX_WIDE_SCAN
    if (driftbox::json::scan::wide_scan_available() &&
        driftbox::testing::wide_masks::first_backslash(padded.data(), size) !=
            (found == std::string_view::npos ? size : found)) {
      report("wide first_backslash", block);
    }
#endif
    std::string copied(size + 16, '\0');
    const std::size_t stop = driftbox::json::copy_to_backslash(padded.data(), size, copied.data());
    if (stop != (found == std::string_view::npos ? size : found) ||
        copied.compare(0, stop, block, 0, stop) != 0) {
      report("copy_to_backslash", block);
    }
  }
}

void check_escaping(const std::string& text) {
  std::string fast;
  driftbox::json::append_json_string(text, fast);
  if (fast != driftbox::reference::json_string(text)) report("append_json_string", text);
  if (fast.size() >= 2 && !driftbox::json::is_compact_escaped(fast.substr(1, fast.size() - 2))) {
    report("is_compact_escaped", text);
  }
  // The written bytes that stand for the text's first bytes.
  const std::string_view written = std::string_view(fast).substr(1, fast.size() - 2);
  for (const std::size_t size : {std::size_t{0}, text.size() / 3, text.size() / 2, text.size()}) {
    std::string prefix;
    driftbox::json::append_escaped_piece(std::string_view(text).substr(0, size), prefix);
    if (written.substr(0, driftbox::json::written_prefix_size(written, size)) != prefix) {
      report("written_prefix_size", text);
    }
  }
}

// Prints the outcome; the exit status.
int finish() {
  if (differences > 0) {
    std::printf("byte_masks_check: %d differences\n", differences);
    return 1;
  }
  std::printf("byte_masks_check: masks and escaping agree with the byte-at-a-time forms (%s%s)\n",
              driftbox::json::VECTOR_MASKS ? "vector masks" : "byte by byte",
              driftbox::json::scan::wide_scan_available() ? ", and the wide ones" : "");
  return 0;
}

}  // namespace

int main() {
  std::mt19937 random(20261217);
  // Each byte value alone at each place of a block, among letters.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < 64; ++at) {
      std::string block(64, 'a');
      block[at] = static_cast<char>(c);
      check_masks(block);
    }
  }
  std::vector<std::string> texts;
  for (int round = 0; round < 100000; ++round) {
    texts.push_back(random_text(random, random() % 300));
    if (texts.back().size() >= 64) check_masks(texts.back().substr(texts.back().size() - 64));
  }
  // The escaper trusts the masks (a wrong one can send it past its buffer): only with them right.
  if (differences > 0) return finish();
  // Random texts of every size up to a few blocks.
  for (const std::string& text : texts) check_escaping(text);
  return finish();
}
