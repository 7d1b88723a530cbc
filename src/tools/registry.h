// The registry: the only place that knows every supported tool.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "transcript/tool.h"

namespace driftbox {

/// claude, codex, grok: the order decides recognition, listing and id search.
std::span<const Tool* const> all_tools();

/// The position in tools of the tool called name; nullopt when none is.
std::optional<std::size_t> tool_named(std::span<const Tool* const> tools, std::string_view name);

/// The tools' names in their order, separator between them, leaving out the tool at except.
std::string joined_names(std::span<const Tool* const> tools, std::string_view separator,
                         std::optional<std::size_t> except = std::nullopt);

}  // namespace driftbox
