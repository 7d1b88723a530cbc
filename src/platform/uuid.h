// New random identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace driftbox {

/// A version-4 UUID as its 16 bytes: a writer that needs one per line draws them all before it
/// touches the disk, in a sixth of the memory their texts would take.
struct Uuid {
  std::array<std::uint8_t, 16> bytes;
  /// Writes the 36 lowercase characters of its text at to.
  void format(char* to) const;
  std::string text() const;
};

/// A version-4 UUID from the system's secure random source. Stops the program (status 101) when
/// the random source cannot deliver bytes.
Uuid draw_uuid();

/// draw_uuid().text().
std::string new_uuid();

}  // namespace driftbox
