// The interface every supported agent tool implements.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"
#include "transcript/session_head.h"
#include "transcript/transcript.h"

namespace driftbox {

/// What a writer made: the new session file and the shell command that resumes it.
struct Written {
  std::filesystem::path path;
  std::string resume_command;
};

/// A new session of a tool being written while its transcript is still being read: the
/// messages go to the file as they come, so that a long session is never held whole.
class SessionWriter {
 public:
  virtual ~SessionWriter() = default;
  /// Writes the transcript's messages after those written before. The first call begins the
  /// session from the transcript's session_id, cwd and source_tool, which must not change
  /// afterwards: it draws the new identifier, makes the folders and starts the file. The first
  /// error sticks and is given again by every later call; then nothing more is written.
  virtual Status add(const Transcript& transcript) = 0;
  /// Writes the transcript's messages as add does, and whatever else the session holds, still
  /// out of sight; gives what publish will make appear. Once only, after every add. Whatever
  /// fails here leaves nothing in sight: the folders made stay, as a failed write leaves them.
  virtual Result<Written> finish(const Transcript& transcript) = 0;
  /// Makes the finished session appear whole, its files under their names: the last step of a
  /// conversion, after which nothing of the session can fail. Once only, after finish.
  virtual Status publish() = 0;
  /// Takes back what the writer made (its unfinished file, the folders it created and that are
  /// still empty), for a conversion whose read failed after the writing began: the store is left
  /// as it was. Nothing may be called afterwards.
  virtual void abandon() = 0;
};

class Tool {
 public:
  virtual ~Tool() = default;
  /// The command-line name: "claude", "codex" or "grok".
  virtual std::string_view name() const = 0;
  /// The home directory joined with the tool's sessions folder (not checked to exist).
  virtual std::filesystem::path sessions_root() const = 0;
  /// The session's id as its path holds it, the text a user types to name it: what the listing
  /// shows and the completions offer; "" when the path holds none. Looks at the path only.
  virtual std::string id_in_path(const std::filesystem::path& path) const = 0;
  /// What the head of one session file of this tool says (SessionHead), read as its reader reads
  /// the file but no further than the first user messages. Error: the file cannot be read (the
  /// reader's words); a fault beyond the head goes unseen.
  virtual Result<SessionHead> read_head(const std::filesystem::path& path) const = 0;
  /// Whether value, one of the first parsed values of a file, marks it as this tool's transcript.
  /// Only the members a tool looks for are read: recognising a file converts nothing.
  virtual bool recognizes(const json::View& value) const = 0;
  /// Reads one session file of this tool. With a sink, messages are handed on to it as the
  /// reading goes (MessageOutlet), and the transcript returned holds only those left over.
  virtual Result<Transcript> read_transcript(const std::filesystem::path& path,
                                             TranscriptSink* sink) const = 0;
  /// Reads one session file of this tool whole.
  Result<Transcript> read_transcript(const std::filesystem::path& path) const {
    return read_transcript(path, nullptr);
  }
  /// Begins a brand-new session in this tool's store; nothing is touched before the first add.
  virtual std::unique_ptr<SessionWriter> start_session() const = 0;
  /// Writes the transcript as a brand-new session in this tool's store.
  Result<Written> write_transcript(const Transcript& transcript) const {
    const std::unique_ptr<SessionWriter> writer = start_session();
    Result<Written> written = writer->finish(transcript);
    if (!written) return written;
    if (Status published = writer->publish(); !published) return published.take_error();
    return written;
  }
  /// Every session file below sessions_root, in walk order.
  virtual std::vector<std::filesystem::path> list_sessions() const = 0;
  /// Whether a file that list_sessions gave is a session to offer: one an id finds, the newest,
  /// listed and completed. Reads no more of the file than its head. A file given by its path
  /// converts whatever this says.
  virtual bool is_session(const std::filesystem::path& path) const {
    (void)path;
    return true;
  }
};

}  // namespace driftbox
