// The bytes a JSON string cannot hold as they are ('"', '\\' and those below 0x20), and its
// escapes' backslashes, found 64 at a time: the escaper looks for what it must escape, the line
// scanner for where a string ends or has an escape, the written-form check for escapes, the walk
// over the first stage's indexes for which bytes are escapes' letters and whether they are the
// compact writer's; and which escapes are the compact writer's own. Shared by the JSON layer's
// own files only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
// The vector forms: SSE2 on x86-64, and AVX2 where the including file defines
// DRIFTBOX_WIDE_VECTORS (json_scan_wide.cc compiles the scan a second time for processors that
// have it); NEON on little-endian aarch64 (the gathering of bits below needs its pairwise
// additions across whole registers and reads the bytes in memory order).
#if defined(__SSE2__)
#include <emmintrin.h>
#define DRIFTBOX_SSE2_MASKS 1
#if defined(DRIFTBOX_WIDE_VECTORS)
#include <immintrin.h>
#define DRIFTBOX_AVX2_MASKS 1
#endif
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define DRIFTBOX_NEON_MASKS 1
#endif

// The functions below are compiled once for each vector width a program uses, each form in a
// namespace of its own, so that no processor runs a form it lacks the instructions of.
#if defined(DRIFTBOX_AVX2_MASKS)
#define DRIFTBOX_VECTOR_WIDTH wide
#else
#define DRIFTBOX_VECTOR_WIDTH narrow
#endif

namespace driftbox::json {
inline namespace DRIFTBOX_VECTOR_WIDTH {

/// Whether the masks below are found by vector compares, sixteen bytes at once (SSE2 on x86-64,
/// NEON on aarch64) or 32 (AVX2, the wide scan): only then are texts taken in blocks of 64 bytes
/// rather than byte by byte.
#if defined(DRIFTBOX_SSE2_MASKS) || defined(DRIFTBOX_NEON_MASKS)
inline constexpr bool VECTOR_MASKS = true;
#else
inline constexpr bool VECTOR_MASKS = false;
#endif

#ifdef DRIFTBOX_NEON_MASKS
/// The 64 bits of four compares' results (each byte all ones or zero), bit i for byte i: NEON
/// has no instruction that gathers one bit per byte, so each byte keeps its bit within its group
/// of eight and neighbouring bytes are added up in pairs until each group is one byte.
inline std::uint64_t neon_bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
  const uint8x16_t quarters = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
}
#endif

#ifdef DRIFTBOX_AVX2_MASKS
/// The 64 bits of two 32-byte compares' results, bit i for byte i.
inline std::uint64_t avx2_bits(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}
#endif

/// True for the bytes a JSON string cannot hold as they are.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

/// Bit i set when byte i of the 64 at p needs an escape; all 64 bytes must be readable.
inline std::uint64_t escape_mask(const char* p) {
#if defined(DRIFTBOX_AVX2_MASKS)
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i below_space = _mm256_set1_epi8(0x1F);
  __m256i hits[2];
  for (int i = 0; i < 2; ++i) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(block, below_space), block);
    hits[i] = _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(block, quote),
                                                       _mm256_cmpeq_epi8(block, backslash)));
  }
  return avx2_bits(hits[0], hits[1]);
#elif defined(DRIFTBOX_SSE2_MASKS)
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
#elif defined(DRIFTBOX_NEON_MASKS)
  const uint8x16_t quote = vdupq_n_u8('"');
  const uint8x16_t backslash = vdupq_n_u8('\\');
  const uint8x16_t space = vdupq_n_u8(0x20);
  uint8x16_t hits[4];
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p + 16 * i));
    hits[i] = vorrq_u8(vorrq_u8(vceqq_u8(block, quote), vceqq_u8(block, backslash)),
                       vcltq_u8(block, space));
  }
  return neon_bits(hits[0], hits[1], hits[2], hits[3]);
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (needs_escape(static_cast<unsigned char>(p[i]))) mask |= std::uint64_t{1} << i;
  }
  return mask;
#endif
}

/// Bit i set when byte i of the 64 at p is c; all 64 bytes must be readable.
inline std::uint64_t byte_mask(const char* p, char c) {
#if defined(DRIFTBOX_AVX2_MASKS)
  const __m256i wanted = _mm256_set1_epi8(c);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return avx2_bits(_mm256_cmpeq_epi8(low, wanted), _mm256_cmpeq_epi8(high, wanted));
#elif defined(DRIFTBOX_SSE2_MASKS)
  const __m128i wanted = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    mask |= static_cast<std::uint64_t>(hits) << (16 * i);
  }
  return mask;
#elif defined(DRIFTBOX_NEON_MASKS)
  const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(c));
  uint8x16_t hits[4];
  for (int i = 0; i < 4; ++i) {
    hits[i] = vceqq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p + 16 * i)), wanted);
  }
  return neon_bits(hits[0], hits[1], hits[2], hits[3]);
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (p[i] == c) mask |= std::uint64_t{1} << i;
  }
  return mask;
#endif
}
/// Bit i set when byte i of the 64 at p is a backslash; all 64 bytes must be readable.
inline std::uint64_t backslash_mask(const char* p) { return byte_mask(p, '\\'); }

/// The first backslash of p[0, size), or size when there is none, sixteen bytes at a time; with
/// COPY, the bytes before it are copied to to on the way. Up to 15 bytes after p + size are read,
/// so they must be readable, and with COPY up to 16 bytes from to + the place returned are written.
template <bool COPY>
inline std::size_t scan_to_backslash(const char* p, std::size_t size, char* to) {
#ifdef DRIFTBOX_SSE2_MASKS
  const __m128i backslash = _mm_set1_epi8('\\');
  for (std::size_t at = 0; at < size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    if constexpr (COPY) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, backslash)));
    if (hits != 0) return std::min(size, at + static_cast<std::size_t>(__builtin_ctz(hits)));
  }
  return size;
#elif defined(DRIFTBOX_NEON_MASKS)
  const uint8x16_t backslash = vdupq_n_u8('\\');
  for (std::size_t at = 0; at < size; at += 16) {
    const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p + at));
    if constexpr (COPY) vst1q_u8(reinterpret_cast<std::uint8_t*>(to + at), block);
    if (vmaxvq_u8(vceqq_u8(block, backslash)) != 0) {
      for (std::size_t i = at; i < at + 16 && i < size; ++i) {
        if (p[i] == '\\') return i;
      }
      return size;
    }
  }
  return size;
#else
  for (std::size_t at = 0; at < size; ++at) {
    if (p[at] == '\\') return at;
    if constexpr (COPY) to[at] = p[at];
  }
  return size;
#endif
}

/// The first backslash of p[0, size), or size when there is none: for the short strings of a
/// line (keys, identifiers, times). Up to 15 bytes after p + size are read.
inline std::size_t first_backslash(const char* p, std::size_t size) {
  return scan_to_backslash<false>(p, size, nullptr);
}

/// The same, copying the bytes before that backslash to to (and up to 16 more after them): for
/// a string rewritten into written form, whose stretches between escapes are mostly short.
inline std::size_t copy_to_backslash(const char* p, std::size_t size, char* to) {
  return scan_to_backslash<true>(p, size, to);
}

/// Bit i set when byte i of the 64 at p is the letter of one of the compact writer's
/// two-character escapes: '"', '\\', 'b', 't', 'n', 'f' or 'r'.
inline std::uint64_t compact_letter_mask(const char* p) {
#if defined(DRIFTBOX_AVX2_MASKS)
  constexpr char LETTERS[] = "\"\\btnfr";
  __m256i hits[2];
  for (int i = 0; i < 2; ++i) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    hits[i] = _mm256_setzero_si256();
    for (int k = 0; k < 7; ++k) {
      hits[i] = _mm256_or_si256(hits[i], _mm256_cmpeq_epi8(block, _mm256_set1_epi8(LETTERS[k])));
    }
  }
  return avx2_bits(hits[0], hits[1]);
#elif defined(DRIFTBOX_SSE2_MASKS)
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(is('"'), is('\\')), _mm_or_si128(is('b'), is('t'))),
                     _mm_or_si128(_mm_or_si128(is('n'), is('f')), is('r')));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
  }
  return mask;
#else
  return byte_mask(p, '"') | byte_mask(p, '\\') | byte_mask(p, 'b') | byte_mask(p, 't') |
         byte_mask(p, 'n') | byte_mask(p, 'f') | byte_mask(p, 'r');
#endif
}

/// Of a block's backslashes (without the one at bit 0 when it is the letter of an escape begun
/// in the block before), the letters of the escapes that end runs of them: bit i for the byte
/// after a run of odd length. Within a run, every second backslash is the letter of the one
/// before it. Adding a run's first bit to the run carries just past its last, and the runs that
/// start on even and on odd bits are summed apart: a run is of odd length when the parities of
/// where it starts and where that carry lands differ. A run that reaches bit 63 carries out of
/// the block; escapes_next_block tells what it leaves for the next.
inline std::uint64_t letters_after_runs(std::uint64_t backslashes) {
  constexpr std::uint64_t EVEN = 0x5555555555555555;
  constexpr std::uint64_t ODD = ~EVEN;
  const std::uint64_t starts = backslashes & ~(backslashes << 1);
  const std::uint64_t even_ends = (backslashes + (starts & EVEN)) & ~backslashes;
  const std::uint64_t odd_ends = (backslashes + (starts & ODD)) & ~backslashes;
  return (even_ends & ODD) | (odd_ends & EVEN);
}
/// How many bits of mask are set, in a few operations: without a target that has an instruction
/// for it, the compiler's builtin calls a function of the runtime library.
inline std::size_t bit_count(std::uint64_t mask) {
#ifdef DRIFTBOX_AVX2_MASKS
  // Every processor with AVX2 has an instruction for it, and the wide walk is built for it.
  return static_cast<std::size_t>(__builtin_popcountll(mask));
#else
  mask -= (mask >> 1) & 0x5555555555555555;
  mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
  mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::size_t>((mask * 0x0101010101010101) >> 56);
#endif
}

/// Whether the next block's first byte is the letter of an escape: the run of backslashes that
/// ends the block (taken as letters_after_runs takes them) is of odd length.
inline bool escapes_next_block(std::uint64_t backslashes) {
  if ((backslashes >> 63) == 0) return false;
  const int run = ~backslashes == 0 ? 64 : __builtin_clzll(~backslashes);
  return (run & 1) != 0;
}

/// The letter of a byte's two-character escape (\b \t \n \f \r, \" and \\), or 0 for a byte
/// without one: the compact writer writes the other bytes below 0x20 as "\u00" and two lowercase
/// hex digits, and every byte from 0x20 on but those two as it is.
constexpr char short_escape_letter(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
  }
}

/// Whether a byte below 0x20 has a two-character escape (\b \t \n \f \r).
constexpr bool has_short_escape(unsigned char c) { return c < 0x20 && short_escape_letter(c) != 0; }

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

/// Of the 64 bytes at p, bit i set in digits when byte i is one of '0'..'9', in zeros when it is
/// '0', in commas when it is ','; all 64 bytes must be readable.
struct NumberMasks {
  std::uint64_t digits;
  std::uint64_t zeros;
  std::uint64_t commas;
};
inline NumberMasks number_masks(const char* p) {
  NumberMasks masks{0, 0, 0};
#if defined(DRIFTBOX_SSE2_MASKS)
  // 16 bytes at a compare in the wide scan too: only a line scanned alone folds arrays of
  // numbers, and that scan keeps the usual form (json_scan.cc).
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i comma = _mm_set1_epi8(',');
  for (int i = 0; i < 4; ++i) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Unsigned "at most 9" once '0' is taken off: min(x, 9) == x.
    const __m128i offset = _mm_sub_epi8(block, zero);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset);
    const int shift = 16 * i;
    masks.digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit)))
                    << shift;
    masks.zeros |= static_cast<std::uint64_t>(
                       static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))))
                   << shift;
    masks.commas |= static_cast<std::uint64_t>(
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, comma))))
                    << shift;
  }
#elif defined(DRIFTBOX_NEON_MASKS)
  const uint8x16_t zero = vdupq_n_u8('0');
  const uint8x16_t nine = vdupq_n_u8(9);
  const uint8x16_t comma = vdupq_n_u8(',');
  uint8x16_t digits[4], zeros[4], commas[4];
  for (int i = 0; i < 4; ++i) {
    const uint8x16_t block = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p + 16 * i));
    digits[i] = vcleq_u8(vsubq_u8(block, zero), nine);
    zeros[i] = vceqq_u8(block, zero);
    commas[i] = vceqq_u8(block, comma);
  }
  masks.digits = neon_bits(digits[0], digits[1], digits[2], digits[3]);
  masks.zeros = neon_bits(zeros[0], zeros[1], zeros[2], zeros[3]);
  masks.commas = neon_bits(commas[0], commas[1], commas[2], commas[3]);
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] >= '0' && p[i] <= '9') masks.digits |= bit;
    if (p[i] == '0') masks.zeros |= bit;
    if (p[i] == ',') masks.commas |= bit;
  }
#endif
  return masks;
}

}  // namespace DRIFTBOX_VECTOR_WIDTH
}  // namespace driftbox::json
