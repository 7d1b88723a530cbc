// Regions of their own: growing keeps what they hold, from nothing up to sizes whose pages the
// system moves rather than copies.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace driftbox {
namespace {

// A byte that tells every 4 KB page of a region from the others.
char mark(std::size_t at) { return static_cast<char>((at >> 12) * 31 + 7); }

TEST(Regions, GrowingKeepsEveryByteHeld) {
  Region region;
  ASSERT_EQ(region.data(), nullptr);
  std::size_t filled = 0;
  // From an empty region through sizes on huge pages; one byte per page is enough to see a page
  // lost, moved out of order or left behind.
  for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{1} << 20,
                           std::size_t{3} << 20, std::size_t{40} << 20}) {
    ASSERT_TRUE(region.grow(size));
    ASSERT_NE(region.data(), nullptr);
    ASSERT_GE(region.size(), size);
    for (std::size_t at = 0; at < filled; at += 4096) ASSERT_EQ(region.data()[at], mark(at)) << at;
    // What growing added reads as zero.
    for (std::size_t at = filled; at < region.size(); at += 4096) ASSERT_EQ(region.data()[at], 0);
    for (std::size_t at = filled; at < region.size(); at += 4096) region.data()[at] = mark(at);
    filled = region.size();
  }
  // Asking for no more than is held changes nothing.
  char* const data = region.data();
  ASSERT_TRUE(region.grow(1));
  EXPECT_EQ(region.data(), data);
  EXPECT_EQ(region.size(), filled);
}

TEST(Regions, BigRegionsHoldWholeHugePagesFromAHugePageBound) {
  constexpr std::uintptr_t HUGE = Region::BIG_REGION;
  const auto start = [](const Region& region) {
    return reinterpret_cast<std::uintptr_t>(region.data()) % HUGE;
  };
  for (std::size_t size : {HUGE, HUGE + 1, 5 * HUGE - 4096, std::size_t{104} << 20}) {
    Region region(size);
    ASSERT_NE(region.data(), nullptr) << size;
    EXPECT_EQ(start(region), 0u) << size;
    EXPECT_EQ(region.size() % HUGE, 0u) << size;
    EXPECT_LT(region.size() - size, HUGE) << size;
  }
  // Grown past the bound, a region holds whole huge pages too.
  Region grown(4096);
  ASSERT_TRUE(grown.grow(3 * HUGE + 1));
  EXPECT_EQ(grown.size(), 4 * HUGE);
  // A small region stays small.
  EXPECT_EQ(Region(5000).size() % 4096, 0u);
  EXPECT_LT(Region(5000).size(), HUGE);
}

TEST(Regions, AGrowthTheSystemRefusesLeavesTheRegionAsItWas) {
  Region region(4096);
  ASSERT_NE(region.data(), nullptr);
  region.data()[0] = 'x';
  char* const data = region.data();
  const std::size_t size = region.size();
  // More than any address space holds.
  EXPECT_FALSE(region.grow(SIZE_MAX / 2));
  EXPECT_EQ(region.data(), data);
  EXPECT_EQ(region.size(), size);
  EXPECT_EQ(region.data()[0], 'x');
}

}  // namespace
}  // namespace driftbox
