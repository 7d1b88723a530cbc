// Writing JSON-lines session files.
#include "json/json_lines_writer.h"

#include "base/text.h"

namespace driftbox {

JsonLinesWriter::JsonLinesWriter(std::filesystem::path path, std::filesystem::path shown)
    : shown_(shown.empty() ? path : std::move(shown)),
      file_(std::move(path)),
      buffer_(new char[CAPACITY]) {}

void JsonLinesWriter::add(const json::Value& value) {
  scratch_.clear();
  json::append_compact_json(value, scratch_);
  put(scratch_);
  end_line();
}

JsonLinesWriter::Line& JsonLinesWriter::Line::append_json_string(std::string_view text) {
  std::string& scratch = writer_.scratch_;
  // Escaping works byte by byte, so the pieces may split a character.
  writer_.put_char('"');
  for (std::size_t at = 0; at < text.size(); at += FLUSH_SIZE) {
    scratch.clear();
    json::append_escaped_piece(text.substr(at, FLUSH_SIZE), scratch);
    writer_.put(scratch);
  }
  writer_.put_char('"');
  return *this;
}

JsonLinesWriter::Line& JsonLinesWriter::Line::append_escaped_string(std::string_view escaped) {
  writer_.put_char('"');
  writer_.put(escaped);
  writer_.put_char('"');
  return *this;
}

JsonLinesWriter::Line& JsonLinesWriter::Line::append_decimal(std::size_t n) {
  char digits[20];
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  writer_.put(std::string_view(first, static_cast<std::size_t>(end - first)));
  return *this;
}

void JsonLinesWriter::put_long(std::string_view bytes) {
  flush();
  if (bytes.size() > CAPACITY) {
    // A long text goes to the file from where it is held, never copied into the buffer.
    (void)file_.write(bytes);
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void JsonLinesWriter::end_line() {
  put_char('\n');
  if (used_ >= FLUSH_SIZE) flush();
}

void JsonLinesWriter::flush() {
  // A failure sticks inside the file and is reported by commit().
  (void)file_.write(std::string_view(buffer_.get(), used_));
  used_ = 0;
}

Status JsonLinesWriter::commit() {
  Status committed = commit_unnamed();
  if (!committed) return Error{path_text(shown_) + ": " + committed.error().message};
  return ok();
}

Status JsonLinesWriter::commit_unnamed() {
  flush();
  return file_.commit();
}

}  // namespace driftbox
