// Internal to discovery: JSON-lines loading with a cap on the values taken.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "conventions/json.h"
#include "transcript/result.h"

namespace driftbox {

/// How much of the file a visit reads.
enum class Reach {
  /// The whole file, so that a read or UTF-8 error anywhere in it is reported.
  whole_file,
  /// Up to the line that completes the visit: errors further on go unseen.
  until_limit,
};

/// Visits the first limit lines that parse, reading as far as reach says.
Status visit_json_lines(const std::filesystem::path& path, std::size_t limit,
                        const std::function<void(const json::View&)>& visit, Reach reach = Reach::whole_file);

}  // namespace driftbox
