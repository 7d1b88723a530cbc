// What every tool's SessionWriter shares.
#include "transcript/lines_session.h"

#include "platform/files.h"

namespace driftbox {

Status LinesSession::add(const Transcript& transcript) {
  if (!status_) return status_;
  if (!lines_) {
    status_ = begin(transcript);
    if (!status_) return status_;
  }
  for (const Message& message : transcript.messages) write_message(message, *lines_);
  return status_;
}

void LinesSession::abandon() {
  // Their unfinished files go with them, before the folders that hold them.
  lines_.reset();
  side_lines_.reset();
  remove_made_folders(made_);
}

Status LinesSession::make_folders(const std::filesystem::path& folder) {
  return create_folders(folder, &made_);
}

JsonLinesWriter& LinesSession::start_lines(const std::filesystem::path& file) {
  return lines_.emplace(file);
}

JsonLinesWriter& LinesSession::start_side_lines(const std::filesystem::path& file) {
  return side_lines_.emplace(file);
}

Status LinesSession::add_and_commit(const Transcript& transcript) {
  if (Status added = add(transcript); !added) return added;
  return lines_->commit();
}

}  // namespace driftbox
