// One run: resolve the source and the target, read, add the import notice, write, print.
#include "main/driver.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "base/text.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "resolution/resolution.h"
#include "tools/registry.h"
#include "transcript/session_head.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

// The reason os_error_text gives for ENOMEM, as a constant: printed when there is no memory to
// make it.
constexpr std::string_view OUT_OF_MEMORY = "Cannot allocate memory (os error 12)";

struct Source {
  std::size_t tool_index;
  fs::path path;
  // Recognised from its first lines only: the rest of the file has not been read yet.
  bool read_in_part = false;
};

// A tool name means its newest session; an existing file is read by content; anything else is
// an id searched in every store.
Result<Source> resolve_source(std::span<const Tool* const> tools, const std::string& argument) {
  if (std::optional<std::size_t> index = tool_named(tools, argument)) {
    Result<fs::path> newest = newest_session(*tools[*index]);
    if (!newest) return newest.take_error();
    return Source{*index, std::move(newest).value()};
  }
  if (names_regular_file(argument)) {
    Result<std::size_t> index = detect_tool(tools, argument);
    if (!index) return index.take_error();
    return Source{*index, argument, true};
  }
  Result<SessionMatch> match = find_session_by_id(tools, argument);
  if (!match) return match.take_error();
  return Source{match->tool_index, std::move(match->path)};
}

Result<std::size_t> resolve_target(std::span<const Tool* const> tools,
                                   const std::string& source_argument, std::size_t source_index,
                                   const std::string* target_argument) {
  if (target_argument != nullptr) {
    if (std::optional<std::size_t> index = tool_named(tools, *target_argument)) return *index;
    return Error{"unknown tool '" + lossy_utf8(*target_argument) + "'"};
  }
  return Error{"several possible targets \xE2\x80\x94 say which: driftbox " +
               lossy_utf8(source_argument) + " <" + joined_names(tools, "|", source_index) + ">"};
}

// Puts the import notice before the conversation.
void add_import_notice(Transcript& transcript) {
  transcript.messages.push_front(transcript.plain_message(
      Role::User, import_notice(transcript.source_tool, transcript.session_id), now_timestamp()));
}

// Writes the messages as the reader hands them on, the import notice first: the session is
// never held whole. A failed write is not the end of the read: the reader's own error, should
// it meet one, is the one to report.
class Conversion final : public TranscriptSink {
 public:
  explicit Conversion(SessionWriter& writer) : writer_(writer) {}

  void take(Transcript& transcript) override {
    if (!begun_) {
      add_import_notice(transcript);
      begun_ = true;
    }
    if (status_) status_ = writer_.add(transcript);
    transcript.drop_messages();
  }
  // Whether the writer has been given messages: it may have made folders and a file.
  bool begun() const { return begun_; }
  const Status& status() const { return status_; }

 private:
  SessionWriter& writer_;
  bool begun_ = false;
  Status status_ = ok();
};

// A conversion done but for its session's appearing, which its writer holds out of sight.
struct Finished {
  std::unique_ptr<SessionWriter> writer;
  Written written;
};

Result<Finished> convert(std::span<const Tool* const> tools, const std::vector<std::string>& args) {
  Result<Source> source = resolve_source(tools, args[0]);
  if (!source) return source.take_error();
  Result<std::size_t> target =
      resolve_target(tools, args[0], source->tool_index, args.size() == 2 ? &args[1] : nullptr);
  const Tool& from = *tools[source->tool_index];
  if (!target || from.name() == tools[*target]->name()) {
    // A file that cannot be read is reported before anything about the target, even when only
    // its first lines were needed to recognise it.
    if (source->read_in_part) {
      if (Status whole = check_json_lines(source->path); !whole) return whole.take_error();
    }
    if (!target) return target.take_error();
    return Error{"session is already a " + std::string(from.name()) + " session"};
  }
  const Tool& to = *tools[*target];
  std::unique_ptr<SessionWriter> writer = to.start_session();
  Conversion conversion(*writer);
  Result<Transcript> transcript = from.read_transcript(source->path, &conversion);
  if (!transcript) {
    // The read's error is the one that counts, even when writing had begun (or failed): and a
    // conversion that fails leaves the target's store as it was.
    if (conversion.begun()) writer->abandon();
    return transcript.take_error();
  }
  if (!conversion.begun()) add_import_notice(*transcript);
  if (Status written = conversion.status(); !written) return written.take_error();
  Result<Written> written = writer->finish(*transcript);
  if (!written) return written.take_error();
  return Finished{std::move(writer), std::move(written).value()};
}

int fail(std::FILE* err, std::string_view message) {
  (void)write_out(err, {"error: ", message, "\n"});
  return 1;
}

// One conversion, printed. Memory the system cannot give anywhere is std::bad_alloc, which the
// caller turns into the run's error.
int convert_and_print(std::span<const Tool* const> tools, const std::vector<std::string>& args,
                      std::FILE* out, std::FILE* err) {
  // Messages and the written path hold what the user typed, file names and what sessions hold:
  // shown with their control characters spelt out, which would otherwise reach the terminal.
  Result<Finished> finished = convert(tools, args);
  if (!finished) return fail(err, display_text(finished.error().message));
  // What is printed is made before the session appears: a run that has no memory for it fails
  // with nothing in sight.
  const std::string path = display_text(path_text(finished->written.path));
  const std::string printed = path + "\nresume with:  " + finished->written.resume_command + "\n";
  const std::string unprinted = path + " was written, but the result could not be printed: ";
  if (Status published = finished->writer->publish(); !published) {
    return fail(err, display_text(published.error().message));
  }
  if (const int failure = write_out(out, {printed})) {
    // The session exists, but the caller never learns where: not a success, and the path goes
    // where it can still be seen.
    (void)write_out(err, {"error: ", unprinted, os_error_text(failure), "\n"});
    return 1;
  }
  return 0;
}

}  // namespace

std::string usage_text() {
  std::string text(BANNER);
  text.append(
      "\n\nPorts a session to another coding agent (direction is auto-detected).\n\nUsage:\n"
      "  driftbox <session-id>          find it in any tool, convert to the other\n"
      "  driftbox <path.jsonl>          detect format from content, convert to the other\n"
      "  driftbox <tool>                newest session of that tool -> the other\n"
      "  driftbox <session> <tool>      explicit target tool\n\nTools: ");
  text.append(joined_names(all_tools(), ", "));
  text.push_back('\n');
  return text;
}

int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const std::span<const Tool* const> tools = all_tools();
  try {
    if (args.size() != 1 && args.size() != 2) {
      (void)write_out(err, {usage_text()});
      return 2;
    }
    return convert_and_print(tools, args, out, err);
  } catch (const std::bad_alloc&) {
    // Where no file is concerned (the listing of the stores, the resume command, what is
    // printed); whatever was being written has been taken back on the way here.
    return fail(err, OUT_OF_MEMORY);
  }
}

}  // namespace driftbox
