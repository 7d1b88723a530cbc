// The registry: the only place that knows every supported tool.
#pragma once

#include <span>

#include "transcript/tool.h"

namespace driftbox {

/// claude, codex, grok: the order decides recognition, listing and id search.
std::span<const Tool* const> all_tools();

}  // namespace driftbox
