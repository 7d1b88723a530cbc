// What every tool's SessionWriter shares: a session begun on its first batch, its messages
// written a line each into a JSON-lines file (and maybe a second one beside it), the first error
// kept, and what it made taken back when a conversion gives it up.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"
#include "json/json_lines_writer.h"
#include "transcript/tool.h"
#include "transcript/transcript.h"

namespace driftbox {

class LinesSession : public SessionWriter {
 public:
  Status add(const Transcript& transcript) final;
  void abandon() final;

 protected:
  /// Begins the session from the transcript's session_id, cwd and source_tool: draws its
  /// identifiers, makes its folders (make_folders) and starts its file (start_lines).
  virtual Status begin(const Transcript& transcript) = 0;
  /// Writes the line of one message, after those written before.
  virtual void write_message(const Message& message, JsonLinesWriter& lines) = 0;

  /// create_folders, remembering what it made for abandon.
  Status make_folders(const std::filesystem::path& folder);
  /// Starts the file that the messages' lines go to; it appears under its name in
  /// add_and_commit.
  JsonLinesWriter& start_lines(const std::filesystem::path& file);
  /// Starts a second file, whose lines the session writes beside the first file's as the
  /// messages come; it appears under its name when the session commits it, after the first.
  /// abandon takes it back with the first.
  JsonLinesWriter& start_side_lines(const std::filesystem::path& file);
  /// Writes the transcript's messages as add does, then makes the file appear whole.
  Status add_and_commit(const Transcript& transcript);

 private:
  std::vector<std::filesystem::path> made_;  // the folders make_folders created
  std::optional<JsonLinesWriter> lines_;
  std::optional<JsonLinesWriter> side_lines_;
  Status status_ = ok();
};

}  // namespace driftbox
