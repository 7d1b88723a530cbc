// The wide forms of the byte masks, for byte_masks_check (byte_masks_wide.cc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace driftbox::testing::wide_masks {

std::uint64_t escape_mask(const char* p);
std::uint64_t backslash_mask(const char* p);
std::uint64_t compact_letter_mask(const char* p);
std::size_t first_backslash(const char* p, std::size_t size);
std::size_t bit_count(std::uint64_t mask);

}  // namespace driftbox::testing::wide_masks
