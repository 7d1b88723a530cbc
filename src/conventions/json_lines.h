// Writing JSON-lines session files.
#pragma once

#include <filesystem>
#include <span>

#include "conventions/json.h"
#include "transcript/result.h"

namespace driftbox {

/// Writes each value's compact JSON text followed by "\n" as the whole file at path (the parent
/// folder must exist). Error: "{path}: {reason}".
Status write_json_lines(const std::filesystem::path& path, std::span<const json::Value> values);

}  // namespace driftbox
