// The neutral transcript that every conversion passes through, the program's signature, and
// the current-time text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace driftbox {

enum class Role { User, Assistant };

struct Message {
  std::string text;       // the whole turn, tool calls and results flattened into it
  std::string timestamp;  // as the source wrote it, or empty
  Role role = Role::User;
};

struct Transcript {
  std::string session_id;         // the source session's identifier
  std::string cwd;                // working directory of the source session ("." when unknown)
  std::vector<Message> messages;  // in conversation order
  std::string_view source_tool;   // the name() of the tool whose reader made it
};

/// Heads the usage text and signs the import notice and Grok summaries.
inline constexpr std::string_view BANNER = "driftbox by Corvin-Lade";

/// The current UTC time as "2025-03-07T09:05:02.047Z" (milliseconds cut, not rounded), the form
/// of every time the program makes; reads the clock on every call.
std::string now_timestamp();

}  // namespace driftbox
