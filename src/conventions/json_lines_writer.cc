// Writing JSON-lines session files.
#include "conventions/json_lines_writer.h"

#include "conventions/text.h"

namespace driftbox {

namespace {

// Big enough that writes are few, small enough that it never matters next to a session.
constexpr std::size_t FLUSH_SIZE = std::size_t{1} << 20;

}  // namespace

JsonLinesWriter::JsonLinesWriter(std::filesystem::path path) : path_(path), file_(std::move(path)) {
  buffer_.reserve(FLUSH_SIZE + FLUSH_SIZE / 4);
}

void JsonLinesWriter::add(const json::Value& value) {
  json::append_compact_json(value, buffer_);
  end_line();
}

void JsonLinesWriter::end_line() {
  buffer_.push_back('\n');
  if (buffer_.size() >= FLUSH_SIZE) flush();
}

void JsonLinesWriter::flush() {
  // A failure sticks inside the file and is reported by commit().
  (void)file_.write(buffer_);
  buffer_.clear();
}

Status JsonLinesWriter::commit() {
  flush();
  Status committed = file_.commit();
  if (!committed) return Error{path_text(path_) + ": " + committed.error().message};
  return ok();
}

}  // namespace driftbox
