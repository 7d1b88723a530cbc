// The interface every supported agent tool implements.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "transcript/transcript.h"

namespace driftbox {

/// What a writer made: the new session file and the shell command that resumes it.
struct Written {
  std::filesystem::path path;
  std::string resume_command;
};

class Tool {
 public:
  virtual ~Tool() = default;
  /// The command-line name: "claude", "codex" or "grok".
  virtual std::string_view name() const = 0;
  /// The home directory joined with the tool's sessions folder (not checked to exist).
  virtual std::filesystem::path sessions_root() const = 0;
  /// Whether value, one of the first parsed values of a file, marks it as this tool's transcript.
  /// Only the members a tool looks for are read: recognising a file converts nothing.
  virtual bool recognizes(const json::View& value) const = 0;
  /// Reads one session file of this tool.
  virtual Result<Transcript> read_transcript(const std::filesystem::path& path) const = 0;
  /// Writes the transcript as a brand-new session in this tool's store.
  virtual Result<Written> write_transcript(const Transcript& transcript) const = 0;
  /// Every session file below sessions_root, in walk order.
  virtual std::vector<std::filesystem::path> list_sessions() const = 0;
};

}  // namespace driftbox
