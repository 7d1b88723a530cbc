// The Codex tool: its name, store, content recognition and listing; reader and writer live in
// codex_reader.cc and codex_writer.cc.
#pragma once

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
};

}  // namespace driftbox
