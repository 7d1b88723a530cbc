// The neutral transcript that every conversion passes through, the program's signature, and
// the current-time text.
//
// A transcript carries each text in its written form: the bytes every writer puts between the
// quotes of a JSON string for it, escaped the one way the compact writer escapes
// (json::append_escaped_piece). Claude Code and Codex write nearly every string in exactly that
// form, so a reader mostly copies a string's bytes as the line holds them, and a writer copies
// them into its line: nothing is unescaped only to be escaped again, byte for byte the same. A
// string written another way (Grok escapes every non-ASCII character) is escaped once, as it is
// read. The texts live in the transcript's TextStore: small ones packed into big blocks, big
// ones as built, and a giant string that the read's memory holds in written form already stays
// there, kept alive by the store, so that it is held once.
//
// In a conversion a transcript holds a batch of messages at a time: the reader hands them on
// (MessageOutlet, TranscriptSink) and the writer writes them while the rest of the file is read,
// so that memory stays the same however long the session, and is used again from batch to batch
// rather than asked of the system afresh.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace driftbox {

enum class Role { User, Assistant };

struct Message {
  std::string_view text;       // the whole turn, tool calls and results flattened into it
  std::string_view timestamp;  // as the source wrote it, or empty
  Role role = Role::User;
};

/// Where a transcript's texts are held. What a text points into lives as long as the store.
class TextStore {
 public:
  TextStore() = default;
  /// The store moved from starts afresh: its next copy goes into a block of its own, never into
  /// the last block, which the other store now owns. Not noexcept: a new store's list of big
  /// texts takes memory, which may be refused.
  TextStore(TextStore&& other) { *this = std::move(other); }
  TextStore& operator=(TextStore&& other) noexcept;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  /// A copy of text, packed with the other small texts: a history of a million short turns is
  /// then a few hundred blocks, not a million strings.
  std::string_view copy(std::string_view text);
  /// text itself when it is big (moved in, not copied); a copy when it is small.
  std::string_view take(std::string&& text);
  /// Keeps memory alive that texts point into (a read buffer holding a giant text).
  void hold(std::shared_ptr<const void> memory);
  /// Lets go of every text: what pointed into the store points nowhere. The first block of
  /// small texts stays for the next ones, so that a store emptied again and again keeps using
  /// the same memory.
  void clear();

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;  // of small texts, packed
  std::vector<std::unique_ptr<char[]>> own_;     // a text each, too big to pack
  char* free_ = nullptr;                         // the unused end of the last block
  std::size_t left_ = 0;                         // bytes there
  std::deque<std::string> big_;
  std::vector<std::shared_ptr<const void>> held_;
};

/// A transcript's messages: held in blocks, so that a history of a million turns grows without
/// being copied over and without room for as many again.
using Messages = std::deque<Message>;

struct Transcript {
  std::string session_id;        // the source session's identifier
  std::string cwd;               // working directory of the source session ("." when unknown)
  Messages messages;             // in conversation order
  std::string_view source_tool;  // the name() of the tool whose reader made it
  TextStore texts;               // what the messages' texts and times point into

  /// A message given as plain text, escaped into its written form in this transcript's store:
  /// for the texts the program makes itself (the import notice) and for transcripts made by hand
  /// (tests). The readers build written texts themselves.
  Message plain_message(Role role, std::string_view text, std::string_view timestamp = {});
  /// Adds plain_message(role, text, timestamp) after the others.
  void add_plain(Role role, std::string_view text, std::string_view timestamp = {});
  /// Lets go of every message and the texts they point into.
  void drop_messages();
};

/// Takes a transcript's messages while its file is still being read, so that a long session is
/// never held whole: a conversion writes them as they come.
class TranscriptSink {
 public:
  /// Takes every message transcript holds, and must then drop them (Transcript::drop_messages):
  /// whatever it leaves would be handed on again with the next batch. The transcript's
  /// session_id, cwd and source_tool are final from the first call on.
  virtual void take(Transcript& transcript) = 0;

 protected:
  ~TranscriptSink() = default;
};

/// How a reader adds its messages: into the transcript, and on to the sink, when there is one,
/// a batch at a time once the reader has said that the transcript's session_id, cwd and
/// source_tool are final. Until then (a session whose working directory comes late, or never)
/// the messages stay in the transcript; so do the last ones, which the reader returns.
class MessageOutlet {
 public:
  /// A batch is handed on once its texts reach this size or it holds this many messages: small
  /// enough to stay in the cache between the reader and the writer, big enough that handing on
  /// costs nothing beside the texts.
  static constexpr std::size_t BATCH_BYTES = std::size_t{256} << 10;
  static constexpr std::size_t BATCH_MESSAGES = 1024;

  explicit MessageOutlet(TranscriptSink* sink) : sink_(sink) {}
  /// From now on the transcript's session_id, cwd and source_tool stay as they are.
  void head_is_final() { open_ = sink_ != nullptr; }
  void add(Transcript& transcript, const Message& message) {
    transcript.messages.push_back(message);
    batch_bytes_ += message.text.size() + message.timestamp.size();
    ++batch_messages_;
    if (open_ && (batch_bytes_ >= BATCH_BYTES || batch_messages_ >= BATCH_MESSAGES)) {
      sink_->take(transcript);
      batch_bytes_ = 0;
      batch_messages_ = 0;
    }
  }

 private:
  TranscriptSink* sink_;
  bool open_ = false;
  // What was added since the last hand-over.
  std::size_t batch_bytes_ = 0;
  std::size_t batch_messages_ = 0;
};

/// Whether a text in written form stands for a blank text (is_blank of what it stands for).
bool is_blank_written(std::string_view written);

/// What a text in written form stands for, unescaped.
std::string plain_text(std::string_view written);

/// Heads the usage text and signs the import notice and Grok summaries.
inline constexpr std::string_view BANNER = "driftbox by Corvin-Lade";

/// The UTC time t as "2025-03-07T09:05:02.047Z" (milliseconds cut, not rounded), the form of
/// every time the program makes, appended to out. Needs no escape, so it is its own written
/// form.
void append_timestamp(const struct timespec& t, std::string& out);
/// now_time() (platform/clock.h) in that form: reads the clock on every call.
std::string now_timestamp();
/// Appends now_timestamp() to out.
void append_now_timestamp(std::string& out);

/// now_timestamp() for a writer that stamps message after message (a million of them in a big
/// Grok history): the clock is read every time, and its text made again only when it has moved
/// to another millisecond, so a run of messages stamped within one millisecond shares one text.
class NowTimestamp {
 public:
  /// The time now; the view lives until the next call.
  std::string_view text();

 private:
  std::string text_;
  time_t second_ = -1;
  long millisecond_ = -1;
};

}  // namespace driftbox
