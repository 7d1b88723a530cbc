// The test binary's allocation functions, which can be told to refuse one allocation.
#pragma once

namespace driftbox::testing {

/// Whether refuse_allocation does anything: not under the sanitizers, whose allocation functions
/// are their own.
bool allocations_can_be_refused();

/// Makes the allocation number (counted from now, 0 for the next one) throw std::bad_alloc, or,
/// with -1, none. Gives whether the allocation set before came and was refused.
bool refuse_allocation(long number);

}  // namespace driftbox::testing
