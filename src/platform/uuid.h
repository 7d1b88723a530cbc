// New random identifiers.
#pragma once

#include <string>

namespace driftbox {

/// A version-4 UUID from the system's secure random source, 36 lowercase characters. Stops the
/// program (status 101) when the random source cannot deliver bytes.
std::string new_uuid();

}  // namespace driftbox
