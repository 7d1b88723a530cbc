// The registry of supported tools, in the order that recognition and id search use.
#include "tools/registry.h"

#include <array>

#include "tools/claude/claude_tool.h"
#include "tools/codex/codex_tool.h"
#include "tools/grok/grok_tool.h"

namespace driftbox {

std::span<const Tool* const> all_tools() {
  static const ClaudeTool claude;
  static const CodexTool codex;
  static const GrokTool grok;
  static const std::array<const Tool*, 3> tools = {&claude, &codex, &grok};
  return tools;
}

}  // namespace driftbox
