// The bytes a JSON string cannot hold as they are ('"', '\\' and those below 0x20), and its
// escapes' backslashes, found 64 at a time: the escaper looks for what it must escape, the line
// scanner for where a string ends or has an escape, the written-form check for escapes; and
// which escapes are the compact writer's own. Shared by the JSON layer's own files only.
#pragma once

#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace driftbox::json {

/// True for the bytes a JSON string cannot hold as they are.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

/// Bit i set when byte i of the 64 at p needs an escape; all 64 bytes must be readable.
inline std::uint64_t escape_mask(const char* p) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Unsigned "below 0x20": min(block, 0x1F) == block.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, below_space), block);
    const __m128i hits = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (needs_escape(static_cast<unsigned char>(p[i]))) mask |= std::uint64_t{1} << i;
  }
  return mask;
#endif
}

/// Whether a byte below 0x20 has a two-character escape (\b \t \n \f \r); the compact writer
/// writes the others as "\u00" and two lowercase hex digits.
constexpr bool has_short_escape(unsigned char c) {
  return c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/// The end of the escape whose backslash is at, when it is one the compact writer writes; null
/// otherwise. The escape must be valid (it comes from a string that parses): its bytes are
/// within end. Inline: the line scanner asks it at every escape of a giant text.
inline const char* compact_escape_end(const char* at, const char* end) {
  switch (at[1]) {
    case '"':
    case '\\':
    case 'b':
    case 't':
    case 'n':
    case 'f':
    case 'r': return at + 2;
    case 'u': {
      // "\u00" then a byte below 0x20 that has no two-character escape, in lowercase hex.
      if (end - at < 6 || at[2] != '0' || at[3] != '0') return nullptr;
      const char high = at[4];
      const char low = at[5];
      const bool low_hex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
      if ((high != '0' && high != '1') || !low_hex) return nullptr;
      const auto byte =
          static_cast<unsigned char>((high - '0') * 16 + (low <= '9' ? low - '0' : low - 'a' + 10));
      if (has_short_escape(byte)) return nullptr;
      return at + 6;
    }
    default: return nullptr;  // "\/", which the compact writer never writes
  }
}

/// Bit i set when byte i of the 64 at p is a backslash; all 64 bytes must be readable.
inline std::uint64_t backslash_mask(const char* p) {
#ifdef __SSE2__
  const __m128i backslash = _mm_set1_epi8('\\');
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, backslash)));
    mask |= static_cast<std::uint64_t>(hits) << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (p[i] == '\\') mask |= std::uint64_t{1} << i;
  }
  return mask;
#endif
}

}  // namespace driftbox::json
