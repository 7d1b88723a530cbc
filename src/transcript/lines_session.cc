// What every tool's SessionWriter shares.
#include "transcript/lines_session.h"

#include <cerrno>
#include <new>

#include "json/json_lines_reader.h"
#include "platform/files.h"

namespace driftbox {

Status LinesSession::add(const Transcript& transcript) {
  if (!status_) return status_;
  try {
    if (!lines_) {
      status_ = begin(transcript);
      if (!status_) return status_;
    }
    for (const Message& message : transcript.messages) write_message(message, *lines_);
  } catch (const std::bad_alloc&) {
    // What the lines were built in is gone by now, so the message has room.
    status_ = shown_.empty() ? Error{os_error_text(ENOMEM)} : out_of_memory(shown_);
  }
  return status_;
}

void LinesSession::abandon() {
  // Their unfinished files go with them, before the folders that hold them.
  lines_.reset();
  side_lines_.reset();
  take_back();
  remove_made_folders(made_);
}

Status LinesSession::make_folders(const std::filesystem::path& folder) {
  return create_folders(folder, &made_);
}

JsonLinesWriter& LinesSession::start_lines(const std::filesystem::path& file,
                                           const std::filesystem::path& shown) {
  shown_ = shown.empty() ? file : shown;
  return lines_.emplace(file, shown_);
}

JsonLinesWriter& LinesSession::start_side_lines(const std::filesystem::path& file) {
  return side_lines_.emplace(file);
}

Status LinesSession::commit_lines() {
  if (!status_) return status_;
  status_ = lines_->commit();
  return status_;
}

}  // namespace driftbox
