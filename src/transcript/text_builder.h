// Building one message's text, in written form (transcript.h), from the pieces of a parsed line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json.h"
#include "json/json_lines_reader.h"
#include "transcript/transcript.h"

namespace driftbox {

/// From this size a text that is one string, held in written form by the memory it was read
/// into, stays there: a giant typed prompt is then held once, not once in its line and once in
/// the transcript.
inline constexpr std::size_t IN_PLACE_FROM = std::size_t{1} << 20;

/// One message's text being built. Reused from message to message, so that building a text
/// costs no allocation of its own.
class TextBuilder {
 public:
  /// Where pieces already in written form (markers, escaped texts) are appended.
  std::string& out() {
    if (!in_place_.empty()) {
      built_.append(in_place_);
      in_place_ = {};
    }
    return built_;
  }
  /// Appends a string of the parsed line in written form; false, appending nothing, when the
  /// value is not a string. A string that is the whole text so far is only pointed at, until
  /// more is appended or finish copies it (or, when giant, keeps the memory that holds it).
  bool append_string(const json::View& string);
  /// The text so far.
  std::string_view text() const { return in_place_.empty() ? std::string_view(built_) : in_place_; }
  /// Puts the text into store and starts a new one; the view lives as long as store. keeper
  /// keeps the line's memory when the text lies in it.
  std::string_view finish(TextStore& store, LineKeeper& keeper);
  /// Stores a short string of the parsed line (a time) in written form, through this builder's
  /// buffer: between texts only. Empty when the value is not a string.
  std::string_view store_string(const json::View& value, TextStore& store);
  /// Starts a new text.
  void clear() {
    built_.clear();
    in_place_ = {};
  }

 private:
  std::string built_;
  std::string_view in_place_;  // the whole text so far when it is one string of the line
};

}  // namespace driftbox
