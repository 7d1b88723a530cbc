// Heap preparation for building big transcripts.
// OS-specific: the allocator's tuning (mallopt, glibc's own), huge-page advice (MADV_HUGEPAGE,
// Linux's own) and moving a region's pages (mremap, Linux's own), each measured and each a no-op
// or a copy elsewhere. Portable form: mmap, munmap and sysconf (POSIX; MAP_ANONYMOUS is POSIX
// 2024, and older on every system we know).
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace driftbox {

namespace {

constexpr std::size_t BLOCK = std::size_t{16} << 20;  // below the largest heap-served request
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Measured: growing the heap ahead on huge pages from 1 MB up instead of from 32 MB took a 10 MB
// conversion (S at 10 MB) from 32.6 to 22.3 ms, 1,164 to 658 page faults (bench/README.md,
// 'After optimisation').
constexpr std::size_t SMALLEST = std::size_t{1} << 20;

// Asks the system to back [begin, begin + length) with huge pages. Advice only: where huge pages
// are unavailable the memory is used as it is, and where the advice does not exist (it is
// Linux's own) the system's own choice stands. Measured on Linux, converting a 10 MB Claude Code
// session into Codex: 518 page faults and 27-29 ms of CPU time with the advice, 1,093 and 34 ms
// without; a read buffer in one fresh region took a 104 MB session from 0.46 s (grown in place
// on small pages) to 0.22 s (bench/README.md, 'Portable forms' and 'Lazy parsing').
void advise_huge_pages([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t length) {
#ifdef MADV_HUGEPAGE
  ::madvise(begin, length, MADV_HUGEPAGE);
#endif
}

// Requests up to 32 MB come from the heap, freed memory stays, and the heap grows in big steps:
// glibc's malloc otherwise maps big requests afresh and hands freed memory back, so the heap
// grown ahead would be gone before the transcript is built. Measured as above: 518 page faults
// and 27-29 ms with these settings, 1,096 and 33 ms without (bench/README.md, 'Portable forms').
// Other C libraries' allocators keep their own policy.
void keep_heap_memory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * BLOCK));
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, static_cast<int>(4 * BLOCK));
#endif
}

}  // namespace

void reserve_heap(std::size_t bytes) {
  if (bytes < SMALLEST) return;
  keep_heap_memory();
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
    if (last > first) advise_huge_pages(reinterpret_cast<void*>(first), last - first);
  }
  for (void* block : blocks) std::free(block);
}

namespace {

std::size_t whole_pages(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
}

}  // namespace

Region::Region(std::size_t bytes) {
  const std::size_t length = whole_pages(bytes);
  void* region =
      ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return;
  if (length >= HUGE_PAGE) advise_huge_pages(region, length);
  data_ = static_cast<char*>(region);
  length_ = length;
}

bool Region::grow(std::size_t bytes) {
  if (bytes <= length_) return true;
  if (data_ == nullptr) {
    Region fresh(bytes);
    if (fresh.data() == nullptr) return false;
    *this = std::move(fresh);
    return true;
  }
  const std::size_t length = whole_pages(bytes);
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
  void* moved = ::mremap(data_, length_, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  if (length >= HUGE_PAGE) advise_huge_pages(moved, length);
  data_ = static_cast<char*>(moved);
  length_ = length;
#else
  Region bigger(length);
  if (bigger.data() == nullptr) return false;
  std::memcpy(bigger.data(), data_, length_);
  *this = std::move(bigger);
#endif
  return true;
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
