// The registry of supported tools, in the order that recognition and id search use.
#include "tools/registry.h"

#include <array>

#include "tools/claude/claude_tool.h"
#include "tools/codex/codex_tool.h"
#include "tools/grok/grok_tool.h"

namespace driftbox {

// Builds the tool objects once, on the first call, and hands out a view of them; the two helpers
// below work on whatever list they are given, and a position found by one can serve as the other's
// exception.
std::span<const Tool* const> all_tools() {
  static const ClaudeTool claude;
  static const CodexTool codex;
  static const GrokTool grok;
  // Static like the tools it points to, so the returned span stays valid after the call.
  static const std::array<const Tool*, 3> tools = {&claude, &codex, &grok};
  return tools;
}

std::optional<std::size_t> tool_named(std::span<const Tool* const> tools, std::string_view name) {
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (tools[i]->name() == name) return i;
  }
  return std::nullopt;
}

std::string joined_names(std::span<const Tool* const> tools, std::string_view separator,
                         std::optional<std::size_t> except) {
  std::string text;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (except && *except == i) continue;
    // Testing the text rather than the index avoids a leading separator when the first tool is
    // left out: except 0 with ", " gives "codex, grok".
    if (!text.empty()) text.append(separator);
    text.append(tools[i]->name());
  }
  return text;
}

}  // namespace driftbox
