// Writing JSON-lines session files.
#pragma once

#include <filesystem>
#include <string>

#include "conventions/files.h"
#include "conventions/json.h"
#include "conventions/result.h"

namespace driftbox {

/// A JSON-lines file streamed to disk: each added value's compact text and a newline go through
/// one reused buffer into an AtomicFile, so a big session is never held twice in memory.
class JsonLinesWriter {
 public:
  explicit JsonLinesWriter(std::filesystem::path path);
  /// Appends value's compact JSON text and "\n".
  void add(const json::Value& value);
  /// Appends the JSON text that build appends to the string it is given, then "\n": for lines
  /// written straight from a transcript's texts, without first copying them into values.
  template <typename Build>
  void add_text(Build&& build) {
    build(buffer_);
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
