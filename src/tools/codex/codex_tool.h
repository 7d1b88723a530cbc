// The Codex tool: its name, store, content recognition and listing; reader and writer live in
// codex_reader.cc and codex_writer.cc.
#pragma once

#include "json/json.h"
#include "transcript/tool.h"

namespace driftbox {

class CodexTool final : public Tool {
 public:
  std::string_view name() const override { return "codex"; }
  std::filesystem::path sessions_root() const override;
  /// The last 36 characters of the file stem, where a rollout names its session; "" for a
  /// shorter stem.
  std::string id_in_path(const std::filesystem::path& path) const override;
  Result<SessionHead> read_head(const std::filesystem::path& path) const override;
  bool recognizes(const json::View& value) const override;
  using Tool::read_transcript;
  Result<Transcript> read_transcript(const std::filesystem::path& path,
                                     TranscriptSink* sink) const override;
  std::unique_ptr<SessionWriter> start_session() const override;
  std::vector<std::filesystem::path> list_sessions() const override;
  /// False for a sub-agent's rollout: one whose first line that parses is a session meta line
  /// with a sub-agent's payload (is_subagent_payload). Only that line is read; a file whose head
  /// cannot be read is a session, as it is listed.
  bool is_session(const std::filesystem::path& path) const override;
};

namespace codex {

/// Whether a session meta line's payload is a sub-agent's: "thread_source" "subagent", or a
/// "source" object holding "subagent" (a session the user started has a string there: "cli",
/// "exec"). Codex writes each sub-agent a rollout of its own beside its parent's, which holds
/// what the parent heard from it; the sub-agent's rollout is part of the parent's thread (Codex
/// refuses to resume it alone), and its settings would file a new thread as some other
/// session's child.
bool is_subagent_payload(const json::View& payload);
bool is_subagent_payload(const json::Value& payload);

}  // namespace codex

}  // namespace driftbox
