// Writing JSON-lines session files.
#include "json/json_lines_writer.h"

#include "base/text.h"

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

JsonLinesWriter::Line& JsonLinesWriter::Line::append_json_string(std::string_view text) {
  std::string& buffer = writer_.buffer_;
  if (text.size() <= FLUSH_SIZE) {
    json::append_json_string(text, buffer);
    return *this;
  }
  // Escaping works byte by byte, so the pieces may split a character.
  buffer.push_back('"');
  for (std::size_t at = 0; at < text.size(); at += FLUSH_SIZE) {
    json::append_escaped_piece(text.substr(at, FLUSH_SIZE), buffer);
    if (buffer.size() >= FLUSH_SIZE) writer_.flush();
  }
  buffer.push_back('"');
  return *this;
}

JsonLinesWriter::Line& JsonLinesWriter::Line::append_escaped_string(std::string_view escaped) {
  std::string& buffer = writer_.buffer_;
  buffer.push_back('"');
  if (escaped.size() <= FLUSH_SIZE) {
    buffer.append(escaped);
  } else {
    // A long text goes to the file from where it is held, never copied into the buffer.
    writer_.flush();
    (void)writer_.file_.write(escaped);
  }
  buffer.push_back('"');
  return *this;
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
