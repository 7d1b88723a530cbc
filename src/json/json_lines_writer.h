// Writing JSON-lines session files.
#pragma once

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/json.h"
#include "platform/files.h"

namespace driftbox {

/// A JSON-lines file streamed to disk: each added value's compact text and a newline go through
/// one reused buffer into an AtomicFile, so a big session is never held twice in memory.
class JsonLinesWriter {
 public:
  /// Writes the file at path; its errors name shown, path itself when shown is empty (a file
  /// written in a folder that gets its final name later).
  explicit JsonLinesWriter(std::filesystem::path path, std::filesystem::path shown = {});
  /// Appends value's compact JSON text and "\n".
  void add(const json::Value& value);
  /// The line being built by add_text. A long string goes to the file in pieces as it is
  /// escaped, so a 100 MB text is never held a second time (bench/README.md, 'Lazy parsing').
  class Line {
   public:
    Line& append(std::string_view text) {
      writer_.put(text);
      return *this;
    }
    /// Appends text as a JSON string literal (quotes and escapes).
    Line& append_json_string(std::string_view text);
    /// Appends a JSON string literal whose text is escaped already, as json::append_escaped_piece
    /// escapes (a transcript's text): the bytes go between the quotes as they are.
    Line& append_escaped_string(std::string_view escaped);
    /// Appends n in decimal digits.
    Line& append_decimal(std::size_t n);

   private:
    friend class JsonLinesWriter;
    explicit Line(JsonLinesWriter& writer) : writer_(writer) {}
    JsonLinesWriter& writer_;
  };

  /// Appends the JSON text that build appends to the Line it is given, then "\n": for lines
  /// written straight from a transcript's texts, without first copying them into values.
  template <typename Build>
  void add_text(Build&& build) {
    Line line(*this);
    build(line);
    end_line();
  }
  /// Makes the file appear whole under its name. Error: "{shown}: {reason}".
  Status commit();
  /// The same, for a file whose failure is told without its path: the error is the reason
  /// alone ("Is a directory (os error 21)").
  Status commit_unnamed();

 private:
  // The buffer's size: writes go out once it holds FLUSH_SIZE bytes (json_lines_writer.cc), and
  // the line that passes that mark finishes in the room after it.
  static constexpr std::size_t FLUSH_SIZE = std::size_t{1} << 20;
  static constexpr std::size_t CAPACITY = FLUSH_SIZE + FLUSH_SIZE / 4;

  // Appends bytes to the buffer. A session of a million short turns appends a dozen pieces a
  // line: copied in place with one check of the room left, rather than through a string that
  // checks and ends itself at every piece (bench/README.md, 'Per-line costs').
  void put(std::string_view bytes) {
    // An empty text may point nowhere, which memcpy must not be given.
    if (bytes.empty()) return;
    if (bytes.size() > CAPACITY - used_) [[unlikely]] {
      put_long(bytes);
      return;
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void put_char(char c) {
    if (used_ == CAPACITY) [[unlikely]] {
      flush();
    }
    buffer_[used_++] = c;
  }
  void put_long(std::string_view bytes);
  void end_line();
  void flush();
  std::filesystem::path shown_;  // what errors name
  AtomicFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;  // bytes of buffer_ not yet written
  std::string scratch_;   // what the compact writer appends, before it goes to the buffer
};

}  // namespace driftbox
