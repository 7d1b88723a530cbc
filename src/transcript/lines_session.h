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
  /// Memory the system cannot give while a batch is written is the error of the file being
  /// written ("{file}: Cannot allocate memory (os error 12)"), or the bare reason before it is
  /// started: never an end of the run.
  Status add(const Transcript& transcript) final;
  void abandon() final;

 protected:
  /// Begins the session from the transcript's session_id, cwd and source_tool: draws its
  /// identifiers, makes its folders (make_folders) and starts its file (start_lines).
  virtual Status begin(const Transcript& transcript) = 0;
  /// Writes the line of one message, after those written before.
  virtual void write_message(const Message& message, JsonLinesWriter& lines) = 0;

  /// What else abandon takes back, before the folders go.
  virtual void take_back() {}

  /// create_folders, remembering what it made for abandon.
  Status make_folders(const std::filesystem::path& folder);
  /// Starts the file that the messages' lines go to, whose errors name shown (file itself when
  /// empty); it appears under its name in commit_lines.
  JsonLinesWriter& start_lines(const std::filesystem::path& file,
                               const std::filesystem::path& shown = {});
  /// Starts a second file, whose lines the session writes beside the first file's as the
  /// messages come; it appears under its name when the session commits it, after the first.
  /// abandon and drop_lines take it back with the first.
  JsonLinesWriter& start_side_lines(const std::filesystem::path& file);
  /// Makes the file of the lines appear whole.
  Status commit_lines();
  /// Gives up the files of the lines, unless they were committed.
  void drop_lines() {
    lines_.reset();
    side_lines_.reset();
  }

 private:
  std::vector<std::filesystem::path> made_;  // the folders make_folders created
  std::filesystem::path shown_;              // what the errors of the lines' file name
  std::optional<JsonLinesWriter> lines_;
  std::optional<JsonLinesWriter> side_lines_;
  Status status_ = ok();
};

}  // namespace driftbox
