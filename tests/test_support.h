// Shared test fixtures: a throwaway HOME, small file helpers, running the built binary, and the
// transcripts, turns and text forms that tests of several layers build or check.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "tools/registry.h"
#include "transcript/transcript.h"

namespace driftbox::testing {

/// A fresh folder used as HOME for one test (USERPROFILE unset); removed afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path home;

 private:
  std::string saved_home_;
  bool had_home_ = false;
  std::string saved_profile_;
  bool had_profile_ = false;
};

/// Whether this build runs under AddressSanitizer (the tests are built with the program's own
/// options): its shadow memory reserves far more address space than any memory limit a test
/// sets, and sheer size costs it many times over.
bool sanitized_build();

/// Writes content to path, creating the parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);
/// The whole file, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
/// Sets the file's modification (and access) time, links followed; a test fails when it cannot.
void set_mtime(const std::filesystem::path& path, long seconds, long nanoseconds = 0);
/// The lines of text (split at "\n", no trailing empty line).
std::vector<std::string> split_lines(const std::string& text);

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal number when a signal ended the run
  int signal = 0;   // the signal that ended the run, 0 when it exited
  std::string out;
  std::string err;
};

/// A driftbox started by start_driftbox and not yet waited for.
struct RunningDriftbox {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

/// Starts the built driftbox like run_driftbox does, without waiting for it; with its address
/// space limited to that many bytes when not 0 (RLIMIT_AS). binary, when given, is started
/// instead (driftbox-ls).
RunningDriftbox start_driftbox(const std::vector<std::string>& args, const std::string& home,
                               const std::filesystem::path& cwd = {}, std::size_t address_space = 0,
                               const char* binary = nullptr);
/// Waits for a started driftbox and collects its status and output.
RunResult finish_driftbox(RunningDriftbox& running);

/// Runs the built driftbox with args, in working folder cwd (when not empty), with HOME set to
/// home (unset when home is "<unset>"), USERPROFILE unset.
RunResult run_driftbox(const std::vector<std::string>& args, const std::string& home,
                       const std::filesystem::path& cwd = {});
/// Runs it so with its address space limited to that many bytes: for what it does when memory
/// runs out (not under the sanitizers, which reserve terabytes of address space).
RunResult run_driftbox_within(std::size_t address_space, const std::vector<std::string>& args,
                              const std::string& home);
/// The same for the built driftbox-ls.
RunResult run_listing_within(std::size_t address_space, const std::vector<std::string>& args,
                             const std::string& home);

/// Every entry below a folder, by its path relative to it (bytes as they are): "dir",
/// "link:{target}" for a symbolic link (never followed), "file:{content}" for a small regular
/// file, "file:{size}:{hash}" for a big one, "other" for anything else.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::filesystem::path& root);
/// The entries of before that after lacks or holds differently, one line each; "" when every
/// entry of before is kept as it was.
std::string changed_entries(const TreeSnapshot& before, const TreeSnapshot& after);
/// The paths (relative, as in the snapshot) that after holds and before lacks.
std::vector<std::string> added_entries(const TreeSnapshot& before, const TreeSnapshot& after);

/// A Claude Code session in cwd: a user turn "hello", then an assistant turn "world".
std::string claude_session_text(std::string_view cwd);
/// A Codex rollout of the same conversation in cwd.
std::string codex_session_text(std::string_view cwd);
/// The registered tool with that name (aborts the test binary when there is none).
const Tool& registered_tool(std::string_view name);

/// The source folder (for examples/).
std::filesystem::path source_dir();

/// One turn as the tests compare them: who spoke and what was said, without the timestamp.
struct Turn {
  Role role;
  std::string text;
  bool operator==(const Turn&) const = default;
};
/// Shows a turn in failure messages as role and text.
void PrintTo(const Turn& turn, std::ostream* out);
/// The turns of t, from its message at index first on.
std::vector<Turn> turns_of(const Transcript& t, std::size_t first = 0);

/// A message given as plain text, as a test writes it down.
struct PlainMessage {
  std::string text;
  std::string timestamp;
  Role role = Role::User;
};

/// A transcript of messages in cwd, as if read from session session_id of source_tool (a name
/// with static storage: Transcript keeps only a view of it). Texts and times are put into their
/// written form.
Transcript transcript_of(std::string cwd, const std::vector<PlainMessage>& messages,
                         std::string_view source_tool = "claude", std::string session_id = "abc");

/// How a test writes a text between the quotes of a JSON string: compact, as the program's
/// writers escape it (json::append_escaped_piece, raw UTF-8, "\n"); or needless, valid JSON
/// escaped every way they never do: non-ASCII characters as \uXXXX (pairs beyond U+FFFF),
/// '/' as "\/", '<' and ' ' as \u003c and \u0020, '"' and '\\' as \u0022 and \u005C, a
/// newline as "\u000A" and other control characters as \u00XX in uppercase hex.
enum class Escaping { compact, needless };
/// plain escaped so, without the quotes.
std::string escaped(std::string_view plain, Escaping how);
/// plain as a JSON string escaped so, quotes included.
std::string quoted(std::string_view plain, Escaping how);
/// plain in written form (transcript.h): escaped(plain, Escaping::compact).
std::string written(std::string_view plain);

/// The JSON line written again with every string and key escaped so (keys in byte order, numbers
/// in the program's form).
std::string escaped_line(const std::string& line, Escaping how);

/// Expects got to be want, each text and time in written form: the written bytes of the plain
/// ones.
void expect_written_messages(const Messages& got, const std::vector<PlainMessage>& want);

/// A reader's lines and the messages they give, written down plainly.
struct EscapingCase {
  std::string name;
  std::vector<std::string> lines;
  std::vector<PlainMessage> want;
};
/// Reads the lines of each case with every string written in compact form and with needless
/// escapes, under the quick and the full parse, through read (given the file's content, one line
/// after another), and expects the same messages each time, in written form.
void expect_same_whichever_escaping(
    const std::vector<EscapingCase>& cases,
    const std::function<Result<Transcript>(const std::string& content)>& read);

/// A tool text over the cut's limit with something to escape on every line, whose cut falls
/// inside a three-byte character.
std::string long_tool_text();

/// A typed prompt whose written form is a bit over bytes long (a giant text, from
/// IN_PLACE_FROM on), with something to escape on every line; tag starts each line, so that
/// two prompts differ.
std::string giant_prompt(std::size_t bytes, std::string_view tag);

/// Whether text is a version-4 UUID as new_uuid makes them: 36 lowercase characters, variant
/// 8, 9, a or b.
bool is_uuid_v4(const std::string& text);
/// Whether text has the form of every time the program makes: "2025-03-07T09:05:02.047Z".
bool is_timestamp(const std::string& text);

/// The JSON value of text; adds a failure (and gives null) when text does not parse.
json::Value parse_json(const std::string& text);

/// The current UTC time in a strftime pattern (the Codex writer names its date folders by it).
std::string utc_now(const char* pattern);
/// text with every from replaced by to, left to right, never inside an inserted to.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

}  // namespace driftbox::testing
