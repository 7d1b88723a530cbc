// The test binary's allocation functions, which can be told to refuse one allocation.
#pragma once

namespace driftbox::testing {

/// Makes the allocation number (counted from now, 0 for the next one) throw std::bad_alloc, or,
/// with -1, none. Gives whether the allocation set before came and was refused.
bool refuse_allocation(long number);

}  // namespace driftbox::testing
