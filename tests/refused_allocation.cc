// The test binary's allocation functions, which can be told to refuse one allocation. In a file
// of their own, so that no caller sees them inlined beside its news.
#include "refused_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The allocation to refuse, counted down as allocations come: -1 when none is to be, or when
// the one set has been refused.
std::atomic<long> refuse_in{-1};

}  // namespace

// The sanitizers have allocation functions of their own, which pair every one with its release:
// under them nothing is replaced, and nothing refused.
#if defined(__SANITIZE_ADDRESS__)
#define DRIFTBOX_OWN_ALLOCATION 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRIFTBOX_OWN_ALLOCATION 0
#endif
#endif
#ifndef DRIFTBOX_OWN_ALLOCATION
#define DRIFTBOX_OWN_ALLOCATION 1
#endif

#if DRIFTBOX_OWN_ALLOCATION
void* operator new(std::size_t size) {
  if (refuse_in.load(std::memory_order_relaxed) >= 0 &&
      refuse_in.fetch_sub(1, std::memory_order_relaxed) == 0) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace driftbox::testing {

bool allocations_can_be_refused() { return DRIFTBOX_OWN_ALLOCATION != 0; }

bool refuse_allocation(long number) { return refuse_in.exchange(number) < 0; }

}  // namespace driftbox::testing
