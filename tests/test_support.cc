// Shared test fixtures.
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string_view>

#include <sstream>
#include "base/text.h"
#include "json/json.h"
#include "json/json_scan.h"
#include "platform/clock.h"
#include "transcript/tool_text.h"

namespace driftbox::testing {

namespace fs = std::filesystem;

namespace {

// With DRIFTBOX_TEST_NARROW_SCAN set, lines are scanned in the scan's usual form even where the
// processor runs the wide one: CMakeLists.txt runs the reading tests so once more, so that one
// machine tests both.
const bool narrow_scan_chosen = [] {
  // Having the variable in the environment is enough, even with an empty value. The initializer
  // runs during static initialization, so the choice is made before main starts the first test.
  if (std::getenv("DRIFTBOX_TEST_NARROW_SCAN") == nullptr) return false;
  json::scan::take_wide_scan(false);
  return true;
}();

}  // namespace

// Gives each test an empty home folder of its own and points this process at it. The earlier HOME
// and USERPROFILE are kept in members for TearDown to put back.
void TempHome::SetUp() {
  // Ids are matched against whole paths, home included, so the home's name must hold none of
  // the ids the tests ask for: a "-" right before the random letters would let an id such as
  // "-h" match every session of a home named "driftbox-test-h…", and mkdtemp's mixed letters
  // and digits once held "c2", which made the listing's prefix of "c2000000-…" one longer.
  // The random part is upper-case letters only, which no id asked for holds.
  std::random_device entropy;
  std::uniform_int_distribution<int> letter('A', 'Z');
  while (true) {
    std::string name = "driftbox-test.";
    for (int n = 0; n < 10; ++n) name += static_cast<char>(letter(entropy));
    home = fs::temp_directory_path() / name;
    // mkdir tests the name and claims it in one step, so two test processes can't end up sharing a
    // folder. A name already taken gives EEXIST and another is drawn; with any other error the
    // ASSERT ends SetUp, as drawing again would loop forever.
    if (mkdir(home.c_str(), 0700) == 0) break;
    ASSERT_EQ(errno, EEXIST) << home << ": " << std::strerror(errno);
  }
  // The value is copied before setenv below, which may invalidate the pointer getenv returned. The
  // flag is separate from the text because a variable that is set but empty must be restored as
  // such, not removed.
  if (const char* h = std::getenv("HOME")) {
    had_home_ = true;
    saved_home_ = h;
  }
  if (const char* p = std::getenv("USERPROFILE")) {
    had_profile_ = true;
    saved_profile_ = p;
  }
  // This is for code called inside the test process. A child started by start_driftbox gets its
  // HOME from that function's argument instead.
  setenv("HOME", home.c_str(), 1);
  unsetenv("USERPROFILE");
}

// Removal takes an error_code so that a leftover that can't be deleted does not throw and skip
// restoring the environment below.
void TempHome::TearDown() {
  std::error_code ec;
  fs::remove_all(home, ec);
  if (had_home_)
    setenv("HOME", saved_home_.c_str(), 1);
  else
    unsetenv("HOME");
  if (had_profile_)
    setenv("USERPROFILE", saved_profile_.c_str(), 1);
  else
    unsetenv("USERPROFILE");
}

// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The __has_feature test
// is nested, not joined with &&, because a preprocessor without that feature could not parse the
// call even in a condition that is already false.
bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Creates missing parent folders and replaces earlier content. Binary mode keeps each byte as
// given, and the stream closes on return, so a child process started afterwards reads from the
// file and not from a pending buffer.
void write_file(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Sets the access time and the modification time to the same moment. With flags 0 a symbolic link
// is followed, so its target gets the times.
void set_mtime(const fs::path& path, long seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && fs::is_regular_file(path, ec)) {
    // One read into a string of the right size: big files are read often in the tests.
    std::string content(static_cast<std::size_t>(size), '\0');
    in.read(content.data(), static_cast<std::streamsize>(size));
    // If the file shrank after its size was taken, the read comes up short, and the unread tail of
    // NUL bytes is cut off here.
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
  }
  // Whatever has no usable size, such as a pipe, is read until it ends.
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final line feed ends the last line and does not start another: "a\n\nb\n" gives "a", "" and
// "b", and an empty text gives no lines. A caller that cares about the final line feed has to
// check for it separately.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Reads from the descriptor's current position to its end, so the caller must rewind first.
static std::string drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Starts the program and returns without waiting; finish_driftbox must follow to reap the child
// and close both descriptors. An empty cwd keeps the test's own directory, an address_space of 0
// sets no limit, and a home of "<unset>" starts the child without HOME.
RunningDriftbox start_driftbox(const std::vector<std::string>& args, const std::string& home,
                               const fs::path& cwd, std::size_t address_space,
                               const char* program) {
  // stdout and stderr go to temporary files so that big outputs cannot dead-lock the pipes; the
  // files are unlinked at once and read back through their descriptors.
  char out_name[] = "/tmp/driftbox-out-XXXXXX";
  char err_name[] = "/tmp/driftbox-err-XXXXXX";
  RunningDriftbox running;
  running.out_fd = mkstemp(out_name);
  running.err_fd = mkstemp(err_name);
  unlink(out_name);
  unlink(err_name);
  // Everything the child needs is built before fork: the test binary may run threads.
  std::string binary = program != nullptr ? program : DRIFTBOX_BINARY;
  // execv wants pointers to mutable characters. The copies own those bytes, so the vector must not
  // change once argv points into it.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(binary.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  running.pid = fork();
  if (running.pid == 0) {
    dup2(running.out_fd, 1);
    dup2(running.err_fd, 2);
    // With stdin on /dev/null, a program that reads it sees the end at once instead of waiting on
    // a terminal.
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed a second time. The directory changes before execv, so a relative
    // program path would be looked up from cwd.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (home == "<unset>")
      unsetenv("HOME");
    else
      setenv("HOME", home.c_str(), 1);
    unsetenv("USERPROFILE");
    // The limit is set in the child alone and survives execv, so it binds the program and leaves
    // the test process as it was. The hard limit is lowered too, which keeps an unprivileged
    // program from raising it again.
    if (address_space != 0) {
      const struct rlimit limit = {address_space, address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return running;
}

// Waits for the child before reading, so the files hold its complete output.
RunResult finish_driftbox(RunningDriftbox& running) {
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else {
    // A death by signal is reported as a shell would: signal 11 gives status 139. The signal field
    // tells this apart from a program that itself exits with 139.
    result.signal = WTERMSIG(status);
    result.status = 128 + result.signal;
  }
  // The child's stdout and stderr share their file offsets with these descriptors, so after it has
  // written they stand at the end. Without the rewind, drain would find nothing.
  lseek(running.out_fd, 0, SEEK_SET);
  lseek(running.err_fd, 0, SEEK_SET);
  result.out = drain(running.out_fd);
  result.err = drain(running.err_fd);
  close(running.out_fd);
  close(running.err_fd);
  // The caller's handle is reset because its process is reaped and its descriptors are closed;
  // their numbers may soon belong to something else.
  running = RunningDriftbox{};
  return result;
}

RunResult run_driftbox(const std::vector<std::string>& args, const std::string& home,
                       const fs::path& cwd) {
  RunningDriftbox running = start_driftbox(args, home, cwd);
  return finish_driftbox(running);
}

RunResult run_driftbox_within(std::size_t address_space, const std::vector<std::string>& args,
                              const std::string& home) {
  RunningDriftbox running = start_driftbox(args, home, {}, address_space);
  return finish_driftbox(running);
}

RunResult run_listing_within(std::size_t address_space, const std::vector<std::string>& args,
                             const std::string& home) {
  RunningDriftbox running = start_driftbox(args, home, {}, address_space, DRIFTBOX_LS_BINARY);
  return finish_driftbox(running);
}

namespace {

// Small files are kept whole in a snapshot, so that a difference shows byte for byte.
constexpr std::uintmax_t WHOLE_CONTENT_LIMIT = 1 << 20;

// The size and a 64-bit hash of every 1 MiB piece of the content, folded into two lanes: enough
// to tell a changed file from a kept one without holding big files in memory.
std::string content_digest(const fs::path& path) {
  // std::hash promises equal results only within one run of a program, so digests can be compared
  // between snapshots of the same test process but not stored for later.
  std::ifstream in(path, std::ios::binary);
  std::uint64_t a = 0x9E3779B97F4A7C15ull, b = 0xC2B2AE3D27D4EB4Full, size = 0;
  std::vector<char> buffer(1 << 20);
  // The last read usually comes up short and ends the loop, yet gcount still gives its bytes. A
  // file of 2.5 MiB is hashed as pieces of 1, 1 and 0.5 MiB.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    const std::uint64_t piece = std::hash<std::string_view>{}(std::string_view(buffer.data(), n));
    a = (a ^ piece) * 0x100000001B3ull;
    // size is still the offset of this piece, so the same pieces in another order give another
    // digest.
    b = (b + piece + size) * 0xFF51AFD7ED558CCDull;
    b ^= b >> 32;
    size += n;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%ju:%016jx%016jx", static_cast<std::uintmax_t>(size),
                static_cast<std::uintmax_t>(a), static_cast<std::uintmax_t>(b));
  return text;
}

// Keys are paths relative to root, such as "a/b.txt". A folder that can't be opened keeps the
// "dir" entry its parent made and adds nothing below it.
void snapshot_folder(const fs::path& root, const std::string& relative, TreeSnapshot& snapshot) {
  std::error_code ec;
  fs::directory_iterator it(relative.empty() ? root : root / relative, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    const std::string name = path.filename().native();
    const std::string key = relative.empty() ? name : relative + "/" + name;
    // symlink_status does not follow links. A link is recorded by its target and never walked,
    // which keeps the recursion inside root and out of link cycles.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_symlink(status)) {
      snapshot[key] = "link:" + fs::read_symlink(path, ec).native();
    } else if (fs::is_directory(status)) {
      snapshot[key] = "dir";
      snapshot_folder(root, key, snapshot);
    } else if (fs::is_regular_file(status)) {
      const std::uintmax_t size = fs::file_size(path, ec);
      // The prefix keeps the kinds apart: an empty file is "file:", so replacing it with a folder
      // counts as a change. A file of exactly 1 MiB is still kept whole.
      snapshot[key] =
          size <= WHOLE_CONTENT_LIMIT ? "file:" + read_file(path) : "file:" + content_digest(path);
    } else {
      snapshot[key] = "other";
    }
  }
}

}  // namespace

// Root has no entry of its own, and a root that does not exist gives an empty snapshot. Times and
// permissions are not recorded, so changing only those leaves two snapshots equal.
TreeSnapshot snapshot_tree(const fs::path& root) {
  TreeSnapshot snapshot;
  snapshot_folder(root, "", snapshot);
  return snapshot;
}

// An empty result means that every entry of before is still there with the same content. New
// entries are not reported here but by added_entries, so a renamed file shows as removed here and
// as added there.
std::string changed_entries(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string changes;
  for (const auto& [path, entry] : before) {
    auto kept = after.find(path);
    if (kept == after.end()) {
      changes += "removed: " + path + "\n";
    } else if (kept->second != entry) {
      changes += "changed: " + path + "\n";
    }
  }
  return changes;
}

std::vector<std::string> added_entries(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::vector<std::string> added;
  for (const auto& [path, entry] : after) {
    if (!before.contains(path)) added.push_back(path);
  }
  return added;
}

// cwd goes through the JSON writer, so quotes, line feeds and control characters in a folder name
// stay inside one valid line.
std::string claude_session_text(std::string_view cwd) {
  return R"({"type":"user","sessionId":"c1","cwd":)" + json::compact_json(json::Value(cwd)) +
         R"(,"message":{"role":"user","content":"hello"}})"
         "\n"
         R"({"type":"assistant","sessionId":"c1","message":{"role":"assistant","content":[{"type":"text","text":"world"}]}})"
         "\n";
}

std::string codex_session_text(std::string_view cwd) {
  return R"({"type":"session_meta","payload":{"id":"x1","session_id":"x1","cwd":)" +
         json::compact_json(json::Value(cwd)) +
         "}}\n"
         R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"hello"}]}})"
         "\n"
         R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"world"}]}})"
         "\n";
}

// A reference can't say "not found", so an unknown name stops the whole test program.
const Tool& registered_tool(std::string_view name) {
  for (const Tool* t : all_tools()) {
    if (t->name() == name) return *t;
  }
  std::abort();
}

fs::path source_dir() { return DRIFTBOX_SOURCE_DIR; }

// GoogleTest finds this by argument-dependent lookup and uses it to print a Turn in failure
// messages.
void PrintTo(const Turn& turn, std::ostream* out) {
  *out << (turn.role == Role::User ? "user: " : "assistant: ")
       << ::testing::PrintToString(turn.text);
}

// Messages hold their text in escaped form; plain_text undoes that, so tests can compare with
// ordinary strings. A first past the end gives an empty list.
std::vector<Turn> turns_of(const Transcript& t, std::size_t first) {
  std::vector<Turn> turns;
  for (std::size_t i = first; i < t.messages.size(); ++i) {
    turns.push_back({t.messages[i].role, plain_text(t.messages[i].text)});
  }
  return turns;
}

Transcript transcript_of(std::string cwd, const std::vector<PlainMessage>& messages,
                         std::string_view source_tool, std::string session_id) {
  Transcript t;
  t.session_id = std::move(session_id);
  t.cwd = std::move(cwd);
  for (const PlainMessage& m : messages) t.add_plain(m.role, m.text, m.timestamp);
  t.source_tool = source_tool;
  return t;
}

// Both forms parse back to the same text. The compact one comes from the program's own writer; the
// other is built here by hand and escapes characters that JSON allows to stand as they are, such
// as "/" and the space.
std::string escaped(std::string_view plain, Escaping how) {
  std::string out;
  if (how == Escaping::compact) {
    json::append_escaped_piece(plain, out);
    return out;
  }
  // Writes one UTF-16 unit. Callers mix upper-case and lower-case hex digits so that a reader has
  // to accept both.
  const auto u = [&out](std::uint32_t unit, bool upper) {
    char hex[16];
    std::snprintf(hex, sizeof hex, upper ? "\\u%04X" : "\\u%04x", unit);
    out += hex;
  };
  for (std::size_t at = 0; at < plain.size();) {
    const auto byte = static_cast<unsigned char>(plain[at]);
    if (byte < 0x80) {
      switch (byte) {
        case '/': out += "\\/"; break;
        case '<': out += "\\u003c"; break;
        case ' ': out += "\\u0020"; break;
        case '"': out += "\\u0022"; break;
        case '\\': out += "\\u005C"; break;
        case '\n': out += "\\u000A"; break;
        default:
          if (byte < 0x20) {
            u(byte, true);
          } else {
            out.push_back(static_cast<char>(byte));
          }
      }
      ++at;
      continue;
    }
    // A test's texts are valid UTF-8: decode the character and write its code point.
    const std::size_t length = utf8_sequence_length(plain, at);
    EXPECT_GT(length, 1u) << "not UTF-8 at " << at;
    // Stopping here matters for a length of 0, with which the loop would never advance.
    if (length <= 1) return out;
    std::uint32_t cp = byte & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      cp = cp << 6 | (static_cast<unsigned char>(plain[at + i]) & 0x3Fu);
    }
    // A code point past U+FFFF needs a surrogate pair. For U+1F600 the remainder is 0xF600: its
    // upper bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
    if (cp >= 0x10000) {
      u(0xD800 + ((cp - 0x10000) >> 10), true);
      u(0xDC00 + ((cp - 0x10000) & 0x3FF), true);
    } else {
      u(cp, false);
    }
    at += length;
  }
  return out;
}

std::string quoted(std::string_view plain, Escaping how) {
  return "\"" + escaped(plain, how) + "\"";
}

std::string written(std::string_view plain) { return escaped(plain, Escaping::compact); }

namespace {

// Walks the value recursively and escapes object keys as well as strings, so key lookup is tested
// with escapes too. Numbers, booleans and null have no escaped form and go to the ordinary writer.
void append_escaped_value(const json::Value& value, Escaping how, std::string& out) {
  if (const std::string* text = value.as_string()) {
    out += quoted(*text, how);
  } else if (const json::Array* array = value.as_array()) {
    out.push_back('[');
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out.push_back(',');
      append_escaped_value((*array)[i], how, out);
    }
    out.push_back(']');
  } else if (const json::Object* object = value.as_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : *object) {
      if (!first) out.push_back(',');
      first = false;
      out += quoted(key, how) + ":";
      append_escaped_value(member, how, out);
    }
    out.push_back('}');
  } else {
    json::append_compact_json(value, out);
  }
}

}  // namespace

std::string escaped_line(const std::string& line, Escaping how) {
  std::string out;
  append_escaped_value(parse_json(line), how, out);
  return out;
}

// The sizes are asserted first, so the loop can't index past the end of got. Expected texts and
// timestamps are given plain and escaped here, because messages hold them escaped.
void expect_written_messages(const Messages& got, const std::vector<PlainMessage>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    EXPECT_EQ(got[i].role, want[i].role);
    EXPECT_EQ(got[i].text, written(want[i].text));
    EXPECT_EQ(got[i].timestamp, written(want[i].timestamp));
  }
}

// Reads each case four times, in both escapings with both parsers, and expects the same messages
// every time.
void expect_same_whichever_escaping(
    const std::vector<EscapingCase>& cases,
    const std::function<Result<Transcript>(const std::string& content)>& read) {
  for (const EscapingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string compact, needless;
    for (const std::string& line : c.lines) {
      compact += escaped_line(line, Escaping::compact) + "\n";
      needless += escaped_line(line, Escaping::needless) + "\n";
    }
    ASSERT_NE(compact, needless) << "the case has nothing to escape needlessly";
    for (const std::string* content : {&compact, &needless}) {
      for (const json::Parsing parsing : {json::Parsing::quick, json::Parsing::full}) {
        SCOPED_TRACE(std::string(content == &compact ? "compact" : "needless") +
                     (parsing == json::Parsing::quick ? ", quick parse" : ", full parse"));
        const json::ParsingScope scope(parsing);
        const Result<Transcript> transcript = read(*content);
        ASSERT_TRUE(transcript) << transcript.error().message;
        expect_written_messages(transcript->messages, c.want);
      }
    }
  }
}

std::string long_tool_text() {
  std::string text;
  while (text.size() < TOOL_TEXT_LIMIT - 9) text += "</a> \"q\"\n";
  // The loop adds 9 bytes at a time and stops between TOOL_TEXT_LIMIT - 9 and TOOL_TEXT_LIMIT - 1,
  // so this only pads, with at most 8 slashes. The three-byte character added next then straddles
  // the limit, and truncation has to drop it whole.
  text.resize(TOOL_TEXT_LIMIT - 1, '/');
  text += "\xE2\x82\xAC";
  for (int i = 0; i < 100; ++i) text += " caf\xC3\xA9 \\ <\t";
  EXPECT_EQ(truncate_tool_text(text),
            text.substr(0, TOOL_TEXT_LIMIT - 1) + std::string(TRUNCATION_MARKER));
  return text;
}

// The size asked for is that of the escaped text, which is longer than the returned one. Lines are
// added until it exceeds bytes, so even 0 gives one line. The line numbers make each line
// different, so a lost or repeated stretch shows up in a comparison.
std::string giant_prompt(std::size_t bytes, std::string_view tag) {
  std::string text;
  std::size_t written_size = 0;
  for (int line = 0; written_size <= bytes; ++line) {
    const std::string piece = std::string(tag) + std::to_string(line) +
                              ": caf\xC3\xA9 \"quoted\" /path <b>\ttab \xF0\x9F\x98\x80 \x01\n";
    written_size += written(piece).size();
    text += piece;
  }
  return text;
}

// The whole text must match, in lower case, with 4 as the version digit and 8, 9, a or b opening
// the fourth group.
bool is_uuid_v4(const std::string& text) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

// Checks the form only: exactly three decimals and a final Z, with no look at whether the date
// exists.
bool is_timestamp(const std::string& text) {
  static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  return std::regex_match(text, form);
}

json::Value parse_json(const std::string& text) {
  json::Parser parser;
  json::Value value;
  EXPECT_TRUE(parser.parse(text, value)) << text;
  return value;
}

std::string utc_now(const char* pattern) {
  // The clock the program reads: a test that compares dates around a write must not see the day
  // change early or late, as another clock, a tick ahead or behind, might.
  const struct timespec now = now_time();
  std::tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  // strftime returns the length written, or 0 when the result does not fit the buffer, which gives
  // an empty string.
  return std::string(text, std::strftime(text, sizeof text, pattern, &utc));
}

// The search goes on after the inserted text, so a replacement that contains from is not replaced
// again: "aa" with "a" turned into "ab" gives "abab". from must not be empty, since an empty
// string is found at every position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace driftbox::testing
