// Writing JSON-lines session files.
#pragma once

#include <filesystem>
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
  explicit JsonLinesWriter(std::filesystem::path path);
  /// Appends value's compact JSON text and "\n".
  void add(const json::Value& value);
  /// The line being built by add_text. A long string goes to the file in pieces as it is
  /// escaped, so a 100 MB text is never held a second time (bench/README.md, 'Lazy parsing').
  class Line {
   public:
    Line& append(std::string_view text) {
      writer_.buffer_.append(text);
      return *this;
    }
    /// Appends text as a JSON string literal (quotes and escapes).
    Line& append_json_string(std::string_view text);
    /// Appends a JSON string literal whose text is escaped already, as json::append_escaped_piece
    /// escapes (a transcript's text): the bytes go between the quotes as they are.
    Line& append_escaped_string(std::string_view escaped);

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
  /// Makes the file appear whole under its name. Error: "{path}: {reason}".
  Status commit();

 private:
  void end_line();
  void flush();
  std::filesystem::path path_;
  AtomicFile file_;
  std::string buffer_;
};

}  // namespace driftbox
