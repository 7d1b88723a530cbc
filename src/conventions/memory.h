// Heap preparation for building big transcripts.
#pragma once

#include <cstddef>

namespace driftbox {

/// Grows the heap ahead by about bytes, backed by huge pages where the system allows, and keeps
/// freed memory in the process: building a big transcript then does not fault page by page,
/// which is what costs most on fresh memory. Small sizes are left alone.
void reserve_heap(std::size_t bytes);

}  // namespace driftbox
