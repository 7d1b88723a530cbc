// Heap preparation for building big transcripts.
#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace driftbox {

namespace {

constexpr std::size_t BLOCK = std::size_t{16} << 20;  // below the largest heap-served request
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Measured: growing the heap ahead on huge pages from 1 MB up instead of from 32 MB took a 10 MB
// conversion (S at 10 MB) from 32.6 to 22.3 ms, 1,164 to 658 page faults (bench/README.md,
// 'After optimisation').
constexpr std::size_t SMALLEST = std::size_t{1} << 20;

}  // namespace

void reserve_heap(std::size_t bytes) {
  if (bytes < SMALLEST) return;
  // Requests up to 32 MB come from the heap, freed memory stays, and the heap grows in big steps.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * BLOCK));
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, static_cast<int>(4 * BLOCK));
  std::vector<void*> blocks;
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (std::size_t reserved = 0; reserved < bytes; reserved += BLOCK) {
    void* block = std::malloc(BLOCK);
    if (block == nullptr) break;
    blocks.push_back(block);
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    low = std::min(low, begin);
    high = std::max(high, begin + BLOCK);
  }
  if (!blocks.empty()) {
    const std::uintptr_t first = (low + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    const std::uintptr_t last = high / HUGE_PAGE * HUGE_PAGE;
    // Advice only: where huge pages are unavailable the memory is used as it is.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  for (void* block : blocks) std::free(block);
}

Region::Region(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
  void* region =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return;
  // Advice only: where huge pages are unavailable the memory is used as it is.
  if (length >= HUGE_PAGE) ::madvise(region, length, MADV_HUGEPAGE);
  data_ = static_cast<char*>(region);
  length_ = length;
}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, length_);
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

Region::~Region() {
  if (data_ != nullptr) ::munmap(data_, length_);
}

}  // namespace driftbox
