// Internal to discovery: JSON-lines loading with a cap on the values taken.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "conventions/json.h"
#include "transcript/result.h"

namespace driftbox {

/// Reads the whole file (so that a read or UTF-8 error is always reported), then visits the
/// first limit lines that parse.
Status visit_json_lines(const std::filesystem::path& path, std::size_t limit,
                        const std::function<void(const json::View&)>& visit);

}  // namespace driftbox
