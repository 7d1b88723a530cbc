// Heap preparation for building big transcripts.
// OS-specific: the allocator's tuning and the heap's end (mallopt and sbrk, glibc's own),
// huge-page advice (MADV_HUGEPAGE, Linux's own) and moving a region's pages (mremap, Linux's
// own), each measured and each a no-op or a copy elsewhere. Portable form: mmap, munmap and sysconf
// (POSIX; MAP_ANONYMOUS is POSIX 2024, and older on every system we know).
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace driftbox {

namespace {

constexpr std::size_t BLOCK = std::size_t{16} << 20;
constexpr std::size_t HUGE_PAGE = Region::BIG_REGION;
// How much further the heap grows whenever it grows.
constexpr std::size_t TOP_PAD = 4 * BLOCK;
// Measured: growing the heap ahead on huge pages from 1 MB up instead of from 32 MB took a 10 MB
// conversion (S at 10 MB) from 32.6 to 22.3 ms, 1,164 to 658 page faults (bench/README.md,
// 'After optimisation').
constexpr std::size_t SMALLEST = std::size_t{1} << 20;

// value rounded up, or down, to a multiple of unit (an address or a length).
constexpr std::uintptr_t round_up(std::uintptr_t value, std::uintptr_t unit) {
  return (value + unit - 1) / unit * unit;
}
constexpr std::uintptr_t round_down(std::uintptr_t value, std::uintptr_t unit) {
  return value / unit * unit;
}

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
  mallopt(M_TOP_PAD, static_cast<int>(TOP_PAD));
#endif
}

// Whether every request is served from the heap, however big: glibc's malloc otherwise maps a
// request above 32 MB afresh (the most M_MMAP_THRESHOLD takes), and gives it back when freed.
void serve_from_heap([[maybe_unused]] bool only_heap) {
#ifdef __GLIBC__
  constexpr int GLIBC_DEFAULT_MMAP_MAX = 65536;
  mallopt(M_MMAP_MAX, only_heap ? 0 : GLIBC_DEFAULT_MMAP_MAX);
#endif
}

// Where the heap ends now, or 0 where that is not known.
std::uintptr_t heap_end() {
#ifdef __GLIBC__
  return reinterpret_cast<std::uintptr_t>(::sbrk(0));
#else
  return 0;
#endif
}

}  // namespace

void reserve_heap(std::size_t bytes) {
  if (bytes < SMALLEST) return;
  keep_heap_memory();
  // One request, so that the allocator writes its bookkeeping only at its two ends: a page
  // written inside the range before the advice below is faulted in small, and then so is every
  // page of the huge page around it (blocks of 16 MB left one such 2 MB stretch per block).
  serve_from_heap(true);
  void* block = std::malloc(bytes);
  serve_from_heap(false);
  if (block == nullptr) return;
  const auto low = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = round_up(low, HUGE_PAGE);
  // The heap's next step with it, when the request grew the heap: what is made after the
  // transcript goes there.
  std::uintptr_t end = low + bytes;
  if (const std::uintptr_t heap = heap_end(); heap > end && heap - end <= TOP_PAD + HUGE_PAGE) {
    end = heap;
  }
  const std::uintptr_t last = round_down(end, HUGE_PAGE);
  if (last > first) advise_huge_pages(reinterpret_cast<void*>(first), last - first);
  std::free(block);
}

namespace {

// The length of a region of at least bytes: whole pages, and whole huge pages when it is big,
// so that no part of a huge page at its end is faulted in small pages.
std::size_t region_length(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = round_up(std::max<std::size_t>(bytes, 1), page);
  return length < HUGE_PAGE ? length : round_up(length, HUGE_PAGE);
}

// Advises the huge pages of a big region at begin, length bytes long, that bytes (what its user
// asked for) fill whole onto huge pages, and the rest onto small ones: a region is mostly used
// up to bytes (a read buffer grown to what is left of the file), and the huge page that bytes
// only reach into would be held whole for the part used (a 34 MB line's buffer held 1.6 MB more
// than the line). The two parts are two mappings to the system until advised alike (grow).
void advise_pages(char* begin, std::size_t length, std::size_t bytes) {
  const std::size_t filled = std::min<std::size_t>(round_down(bytes, HUGE_PAGE), length);
  if (filled > 0) advise_huge_pages(begin, filled);
#ifdef MADV_NOHUGEPAGE
  if (filled < length) ::madvise(begin + filled, length - filled, MADV_NOHUGEPAGE);
#endif
}

// A fresh private mapping of length bytes (a region_length of bytes), its pages advised
// (advise_pages) when it is big; a big one starts on a huge-page bound too (a 104 MB read buffer
// that did not took 769 of its 1,024 page faults in the parts of huge pages at its two ends).
// Null when the system refuses.
char* map_fresh(std::size_t length, std::size_t bytes) {
  if (length < HUGE_PAGE) {
    void* mapped =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
  }
  // Mapped a huge page longer, and the parts before the first bound and after the length
  // given back.
  const std::size_t over = length + HUGE_PAGE;
  void* mapped = ::mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = round_up(begin, HUGE_PAGE);
  if (aligned > begin) ::munmap(mapped, aligned - begin);
  const std::uintptr_t end = aligned + length;
  if (begin + over > end) ::munmap(reinterpret_cast<void*>(end), begin + over - end);
  advise_pages(reinterpret_cast<char*>(aligned), length, bytes);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace

Region::Region(std::size_t bytes) {
  // More than any address space holds; the sums above must not wrap.
  if (bytes > SIZE_MAX / 4) return;
  const std::size_t length = region_length(bytes);
  data_ = map_fresh(length, bytes);
  if (data_ != nullptr) length_ = length;
}

bool Region::grow(std::size_t bytes) {
  if (bytes <= length_) return true;
  if (data_ == nullptr) {
    Region fresh(bytes);
    if (fresh.data() == nullptr) return false;
    *this = std::move(fresh);
    return true;
  }
  if (bytes > SIZE_MAX / 4) return false;
  const std::size_t length = region_length(bytes);
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
  // Where the system places a mapping of whole huge pages on a huge-page bound (Linux does from
  // 6.7), the moved region lies as a fresh one does. Only one mapping moves: the region's two
  // parts (advise_pages) are made one again first, its advice alike throughout.
  if (length_ >= HUGE_PAGE) advise_huge_pages(data_, length_);
  void* moved = ::mremap(data_, length_, length, MREMAP_MAYMOVE);
  if (moved != MAP_FAILED) {
    if (length >= HUGE_PAGE) advise_pages(static_cast<char*>(moved), length, bytes);
    data_ = static_cast<char*>(moved);
    length_ = length;
    return true;
  }
  // Where the pages cannot be moved, they are copied.
#endif
  Region bigger(bytes);
  if (bigger.data() == nullptr) return false;
  std::memcpy(bigger.data(), data_, length_);
  *this = std::move(bigger);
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

namespace {

// Enough for an exception, the error's message and what unwinding frees nothing for.
constexpr std::size_t ERROR_RESERVE = std::size_t{64} << 10;
void* error_reserve = nullptr;

void release_error_reserve() {
  std::free(std::exchange(error_reserve, nullptr));
  // The next refusal throws.
  std::set_new_handler(nullptr);
}

}  // namespace

bool keep_memory_for_errors() {
  error_reserve = std::malloc(ERROR_RESERVE);
  if (error_reserve == nullptr) return false;
  std::set_new_handler(release_error_reserve);
  return true;
}

int run_keeping_memory_for_errors(int (*body)(int argc, char** argv), int argc, char** argv) {
  constexpr const char* OUT_OF_MEMORY = "error: Cannot allocate memory (os error 12)\n";
  if (!keep_memory_for_errors()) {
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
}

}  // namespace driftbox
