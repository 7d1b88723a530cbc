// The wide forms of the byte masks (AVX2, as json_scan_wide.cc compiles them) behind plain
// functions, for byte_masks_check to hold to the same byte-at-a-time forms; callable only where
// the processor runs them (json::scan::wide_scan_available).
#include "byte_masks_wide.h"

#include "json/json_scan.h"

#if DRIFTBOX_WIDE_SCAN

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

#define DRIFTBOX_WIDE_VECTORS 1
#include "json/json_bytes.h"

namespace driftbox::testing::wide_masks {

std::uint64_t escape_mask(const char* p) { return json::wide::escape_mask(p); }
std::uint64_t backslash_mask(const char* p) { return json::wide::backslash_mask(p); }
std::uint64_t compact_letter_mask(const char* p) { return json::wide::compact_letter_mask(p); }
std::size_t first_backslash(const char* p, std::size_t size) {
  return json::wide::first_backslash(p, size);
}
std::size_t bit_count(std::uint64_t mask) { return json::wide::bit_count(mask); }

}  // namespace driftbox::testing::wide_masks

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
