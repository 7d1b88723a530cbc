// The Claude tool: its name, store, content recognition and listing; reader and writer live in
// claude_reader.cc and claude_writer.cc.
#pragma once

#include "transcript/tool.h"

namespace driftbox {

class ClaudeTool final : public Tool {
 public:
  std::string_view name() const override { return "claude"; }
  std::filesystem::path sessions_root() const override;
  /// The file stem.
  std::string id_in_path(const std::filesystem::path& path) const override;
  Result<SessionHead> read_head(const std::filesystem::path& path) const override;
  bool recognizes(const json::View& value) const override;
  using Tool::read_transcript;
  Result<Transcript> read_transcript(const std::filesystem::path& path,
                                     TranscriptSink* sink) const override;
  std::unique_ptr<SessionWriter> start_session() const override;
  /// Every ".jsonl" file below the store, except those right inside a folder named "subagents"
  /// that lies two folders or more below the store (<project>/<session>/subagents/): those hold
  /// the transcripts of a session's subagents.
  std::vector<std::filesystem::path> list_sessions() const override;
};

}  // namespace driftbox
