// The transcript's text store, written-form texts, and the current-time text.
#include "transcript/transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/text.h"
#include "json/json.h"
#include "platform/clock.h"

namespace driftbox {

namespace {

// Small texts are packed into blocks of this size; a text of more than a quarter of it gets a
// block of its own, so that little of a block is left unused.
constexpr std::size_t BLOCK = std::size_t{1} << 20;
// From this size a built text is kept as the string it was built in rather than copied.
constexpr std::size_t BIG = std::size_t{1} << 16;

}  // namespace

TextStore& TextStore::operator=(TextStore&& other) noexcept {
  blocks_ = std::move(other.blocks_);
  own_ = std::move(other.own_);
  free_ = std::exchange(other.free_, nullptr);
  left_ = std::exchange(other.left_, 0);
  big_ = std::move(other.big_);
  held_ = std::move(other.held_);
  other.blocks_.clear();
  other.own_.clear();
  other.big_.clear();
  other.held_.clear();
  return *this;
}

std::string_view TextStore::copy(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > BLOCK / 4) {
    own_.push_back(std::unique_ptr<char[]>(new char[text.size()]));
    std::memcpy(own_.back().get(), text.data(), text.size());
    return {own_.back().get(), text.size()};
  }
  if (left_ < text.size()) {
    blocks_.push_back(std::unique_ptr<char[]>(new char[BLOCK]));
    free_ = blocks_.back().get();
    left_ = BLOCK;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view copied(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return copied;
}

std::string_view TextStore::take(std::string&& text) {
  if (text.size() < BIG) return copy(text);
  big_.push_back(std::move(text));
  return big_.back();
}

void TextStore::hold(std::shared_ptr<const void> memory) { held_.push_back(std::move(memory)); }

void TextStore::clear() {
  if (blocks_.size() > 1) blocks_.resize(1);
  free_ = blocks_.empty() ? nullptr : blocks_.front().get();
  left_ = blocks_.empty() ? 0 : BLOCK;
  own_.clear();
  big_.clear();
  held_.clear();
}

Message Transcript::plain_message(Role role, std::string_view text, std::string_view timestamp) {
  std::string written;
  json::append_escaped_piece(text, written);
  Message message;
  message.text = texts.take(std::move(written));
  std::string written_time;
  json::append_escaped_piece(timestamp, written_time);
  message.timestamp = texts.copy(written_time);
  message.role = role;
  return message;
}

void Transcript::add_plain(Role role, std::string_view text, std::string_view timestamp) {
  messages.push_back(plain_message(role, text, timestamp));
}

void Transcript::drop_messages() {
  messages.clear();
  texts.clear();
}

bool is_blank_written(std::string_view written) {
  // Nearly every text starts with a visible ASCII character: it is not blank, and nothing of it
  // needs to be searched (a history of a million short turns asks for each).
  if (!written.empty()) {
    const auto first = static_cast<unsigned char>(written.front());
    if (first > ' ' && first < 0x7F && first != '\\') return false;
  }
  std::string escape;
  std::size_t at = 0;
  while (at < written.size()) {
    const std::size_t backslash = written.find('\\', at);
    const std::size_t end = backslash == std::string_view::npos ? written.size() : backslash;
    // An escape is ASCII, so the stretch before it ends on a character boundary.
    if (!is_blank(written.substr(at, end - at))) return false;
    if (backslash == std::string_view::npos) return true;
    // An escape: two bytes, "\uXXXX", or two of those for a character beyond U+FFFF.
    std::size_t length = 2;
    if (written[backslash + 1] == 'u') {
      const char high = backslash + 2 < written.size() ? written[backslash + 2] : '0';
      const char next = backslash + 3 < written.size() ? written[backslash + 3] : '0';
      const bool surrogate =
          (high == 'd' || high == 'D') &&
          (next == '8' || next == '9' || next == 'a' || next == 'b' || next == 'A' || next == 'B');
      length = surrogate ? 12 : 6;
    }
    escape.clear();
    json::append_unescaped(written.substr(backslash, length), escape);
    if (!is_blank(escape)) return false;
    at = backslash + length;
  }
  return true;
}

std::string plain_text(std::string_view written) {
  std::string text;
  json::append_unescaped(written, text);
  return text;
}

std::string now_timestamp() {
  std::string text;
  append_now_timestamp(text);
  return text;
}

void append_now_timestamp(std::string& text) { append_timestamp(now_time(), text); }

std::string_view NowTimestamp::text() {
  const struct timespec now = now_time();
  const long millisecond = now.tv_nsec / 1000000;
  if (now.tv_sec != second_ || millisecond != millisecond_) {
    text_.clear();
    append_timestamp(now, text_);
    second_ = now.tv_sec;
    millisecond_ = millisecond;
  }
  return text_;
}

void append_timestamp(const struct timespec& now, std::string& text) {
  // A writer stamps every message of a session without times (a million of them in a big Grok
  // history): the date and time of day are formatted once per second, the milliseconds by hand.
  thread_local time_t cached_second = -1;
  thread_local char cached[64];  // "2025-03-07T09:05:02." for cached_second, then room for "047Z"
  thread_local std::size_t cached_size = 0;
  if (now.tv_sec != cached_second) {
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    const int size = std::snprintf(cached, sizeof cached - 4, "%04d-%02d-%02dT%02d:%02d:%02d.",
                                   utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                   utc.tm_min, utc.tm_sec);
    cached_size = std::min(static_cast<std::size_t>(std::max(size, 0)), sizeof cached - 5);
    cached_second = now.tv_sec;
  }
  // Milliseconds are cut, not rounded; written after the cached part and appended with it.
  const int millis = static_cast<int>(now.tv_nsec / 1000000);
  char* const rest = cached + cached_size;
  rest[0] = static_cast<char>('0' + millis / 100);
  rest[1] = static_cast<char>('0' + millis / 10 % 10);
  rest[2] = static_cast<char>('0' + millis % 10);
  rest[3] = 'Z';
  text.append(cached, cached_size + 4);
}

}  // namespace driftbox
