// The Grok tool: its name, store, content recognition and listing; reader and writer live in
// grok_reader.cc and grok_writer.cc.
#pragma once

#include "transcript/tool.h"

namespace driftbox {

class GrokTool final : public Tool {
 public:
  std::string_view name() const override { return "grok"; }
  std::filesystem::path sessions_root() const override;
  /// The name of the session folder that holds the file.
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
