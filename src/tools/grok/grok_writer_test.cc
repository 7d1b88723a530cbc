// Writing Grok sessions: the folder layout, the three files, the resume command and the errors
// of each step.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "json/json.h"
#include "json/json_lines_reader.h"
#include "test_support.h"
#include "tools/grok/grok_tool.h"
#include "transcript/transcript.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using driftbox::testing::is_timestamp;
using driftbox::testing::is_uuid_v4;
using driftbox::testing::read_file;
using driftbox::testing::transcript_of;
using driftbox::testing::write_file;

// A failed write is recorded without stopping the test: the caller gets an empty Written, so its
// later checks on the path or command fail too.
Written write_ok(const Transcript& t) {
  Result<Written> written = GrokTool().write_transcript(t);
  if (!written) ADD_FAILURE() << "write failed: " << written.error().message;
  return written ? std::move(written).value() : Written{};
}

// The session's identifier appears in the result only as the name of the folder that holds the
// history file.
std::string session_id_of(const Written& w) { return w.path.parent_path().filename().string(); }

class GrokWriterTest : public driftbox::testing::TempHome {
 protected:
  // Spelled out here, not taken from GrokTool::sessions_root(), so that a change of the root shows
  // up as a failure.
  fs::path sessions() const { return home / ".grok" / "sessions"; }
};

TEST_F(GrokWriterTest, WritesTheSessionFolder) {
  const Transcript t =
      transcript_of("/home/user/my app", {{"hi", "2025-01-01T00:00:00.000Z", Role::User},
                                          {"ok", "", Role::Assistant},
                                          {" \n", "", Role::User},
                                          {"say \"x\"\n\ttab \xC3\xA9", "", Role::Assistant}});
  const std::string before = now_timestamp();
  const Written w = write_ok(t);
  const std::string after = now_timestamp();

  const std::string id = session_id_of(w);
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  const fs::path folder = sessions() / "%2Fhome%2Fuser%2Fmy%20app" / id;
  EXPECT_EQ(w.path, folder / "chat_history.jsonl");
  EXPECT_EQ(w.resume_command, "cd '/home/user/my app' && grok --resume " + id);

  EXPECT_EQ(read_file(w.path),
            "{\"content\":[{\"text\":\"hi\",\"type\":\"text\"}],\"type\":\"user\"}\n"
            "{\"content\":\"ok\",\"type\":\"assistant\"}\n"
            "{\"content\":[{\"text\":\" \\n\",\"type\":\"text\"}],\"type\":\"user\"}\n"
            "{\"content\":\"say \\\"x\\\"\\n\\ttab \xC3\xA9\",\"type\":\"assistant\"}\n");

  // The summary's time is the one value not known in advance: take it from the file, check
  // its form and that it was taken during the call, then compare the whole text.
  const std::string summary = read_file(folder / "summary.json");
  json::Parser parser;
  json::Value parsed;
  ASSERT_TRUE(parser.parse(summary, parsed)) << summary;
  const std::string* created = parsed.string_at("created_at");
  ASSERT_NE(created, nullptr);
  const std::string now = *created;
  EXPECT_TRUE(is_timestamp(now)) << now;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_EQ(summary,
            "{\"chat_format_version\":1,\"created_at\":\"" + now +
                "\",\"current_model_id\":\"grok-4\",\"info\":{\"cwd\":\"/home/user/my app\","
                "\"id\":\"" +
                id +
                "\"},\"num_chat_messages\":4,\"num_messages\":4,"
                "\"session_summary\":\"Imported from claude session abc by driftbox by "
                "Corvin-Lade\",\"updated_at\":\"" +
                now + "\"}");

  // The same turns for the screen, in the same order, each naming the session.
  const std::string update = R"({"method":"session/update","params":{"sessionId":")" + id +
                             R"(","update":{"content":{"text":)";
  EXPECT_EQ(read_file(folder / "updates.jsonl"),
            update +
                R"("hi","type":"text"},"sessionUpdate":"user_message_chunk"}}})"
                "\n" +
                update +
                R"("ok","type":"text"},"sessionUpdate":"agent_message_chunk"}}})"
                "\n" +
                update +
                R"(" \n","type":"text"},"sessionUpdate":"user_message_chunk"}}})"
                "\n" +
                update +
                "\"say \\\"x\\\"\\n\\ttab \xC3\xA9\",\"type\":\"text\"},"
                R"("sessionUpdate":"agent_message_chunk"}}})"
                "\n");
  // Nothing else is left in the folder (no temporary files).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"chat_history.jsonl", "summary.json", "updates.jsonl"}));
}

TEST_F(GrokWriterTest, ProjectFolderEncodesTheWorkingDirectory) {
  struct Case {
    std::string cwd;
    fs::path expected_project;  // relative to the sessions root; empty: the root itself
  };
  // A name that is only dots is encoded, as "." or ".." would otherwise mean the sessions root or
  // its parent. In "../x" the slash becomes %2F, which makes the whole an ordinary name, so its
  // dots stay. Bytes outside ASCII are encoded one by one: C3 A9 gives %C3%A9.
  const std::vector<Case> cases = {
      {"", ""},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"../x", "..%2Fx"},
      {"a-b_c.d~e", "a-b_c.d~e"},
      {"/t/\xC3\xA9", "%2Ft%2F%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd);
    const Written w = write_ok(transcript_of(c.cwd, {{"hi", "", Role::User}}));
    const std::string id = session_id_of(w);
    const fs::path folder =
        c.expected_project.empty() ? sessions() / id : sessions() / c.expected_project / id;
    // Comparing fs::path objects goes element by element and would let a doubled slash pass; the
    // native strings must match byte for byte.
    EXPECT_EQ(w.path.native(), (folder / "chat_history.jsonl").native());
    EXPECT_TRUE(fs::is_regular_file(folder / "chat_history.jsonl"));
    const std::string summary = read_file(folder / "summary.json");
    json::Parser parser;
    json::Value parsed;
    ASSERT_TRUE(parser.parse(summary, parsed));
    const json::Value* info = parsed.find("info");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->string_at("cwd"), nullptr);
    // The summary keeps the directory as given, not in its encoded form.
    EXPECT_EQ(*info->string_at("cwd"), c.cwd);
  }
}

TEST_F(GrokWriterTest, NoMessagesGiveAnEmptyHistoryAndZeroCounts) {
  const Written w = write_ok(transcript_of("/w", {}));
  EXPECT_TRUE(fs::is_regular_file(w.path));
  EXPECT_EQ(read_file(w.path), "");
  EXPECT_TRUE(fs::is_regular_file(w.path.parent_path() / "updates.jsonl"));
  EXPECT_EQ(read_file(w.path.parent_path() / "updates.jsonl"), "");
  const std::string summary = read_file(w.path.parent_path() / "summary.json");
  EXPECT_NE(summary.find("\"num_chat_messages\":0,\"num_messages\":0,"), std::string::npos)
      << summary;
}

TEST_F(GrokWriterTest, ResumeCommandQuotesTheWorkingDirectory) {
  for (const std::string cwd : {"/tmp/it's here; rm -rf x", "", "/plain"}) {
    SCOPED_TRACE(cwd);
    const Written w = write_ok(transcript_of(cwd, {}));
    const std::string id = session_id_of(w);
    std::string quoted;
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The
    // empty directory must still give '' as an operand.
    for (char c : cwd) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    EXPECT_EQ(w.resume_command, "cd '" + quoted + "' && grok --resume " + id);
  }
}

TEST_F(GrokWriterTest, TheReaderGetsTheSessionBack) {
  const Transcript t = transcript_of("/srv/it's \xC3\xA9", {{"notice", "", Role::User},
                                                            {"  ", "", Role::Assistant},
                                                            {"question\n", "", Role::User},
                                                            {"answer", "", Role::Assistant}});
  const Written w = write_ok(t);
  const GrokTool grok;

  const std::vector<fs::path> listed = grok.list_sessions();
  // Exactly one path: summary.json and updates.jsonl in the same folder must not be listed as
  // sessions.
  EXPECT_EQ(listed, std::vector<fs::path>{w.path});
  bool recognized = false;
  ASSERT_TRUE(visit_first_json_lines(w.path, 5, [&](const json::View& record) {
    recognized = recognized || grok.recognizes(record);
    return true;
  }));
  EXPECT_TRUE(recognized);

  const Result<Transcript> read = grok.read_transcript(w.path);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->session_id, session_id_of(w));
  EXPECT_EQ(read->cwd, t.cwd);
  ASSERT_EQ(read->messages.size(), 3u);
  // Indexes into t.messages, so the message at 1 has no counterpart and read->messages[1] is
  // compared with t.messages[2]. The newline ending "question" must survive, as only wholly blank
  // texts are dropped.
  const std::vector<std::size_t> kept = {0, 2, 3};  // the blank message is dropped
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read->messages[i].text, t.messages[kept[i]].text);
    EXPECT_EQ(read->messages[i].role, t.messages[kept[i]].role);
  }
}

TEST_F(GrokWriterTest, FolderCreationFailsWithTheBareReason) {
  struct Case {
    std::string name;
    std::string obstacle_file;  // relative to the home folder; empty: none
    std::string cwd;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"file instead of .grok", ".grok", "/w", "Not a directory (os error 20)"},
      {"file instead of the project folder", ".grok/sessions/%2Fw", "/w",
       "Not a directory (os error 20)"},
      // 256 bytes once encoded: one more than a file name may have.
      {"project folder name too long", "", "/" + std::string(255, 'a'),
       "File name too long (os error 36)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The obstacle of the case before must go first: a plain file at .grok would keep the next
    // case from putting its own file below it.
    fs::remove_all(home / ".grok");
    if (!c.obstacle_file.empty()) write_file(home / c.obstacle_file, "in the way");
    // No messages are needed, because the error arises in begin(), before any would be written.
    const Result<Written> written = GrokTool().write_transcript(transcript_of(c.cwd, {}));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, c.expected);
  }
}

// Watches a project folder and, the moment the writer creates its hidden session folder in it, puts
// a folder named `obstacle` inside, where the writer means to put a file. The session folder's name
// is random, so this is the only way to be there first; placed() says whether the folder got in
// before the writer's own file did.
class ObstaclePlacer {
 public:
  // The project folder must exist already, or the watch cannot be added. The watch is set up here,
  // on the caller's thread, so a session folder made right after construction is queued as an
  // event even if the watching thread has not run yet.
  ObstaclePlacer(const fs::path& project, std::string obstacle)
      : project_(project), obstacle_(std::move(obstacle)) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0 || inotify_add_watch(fd_, project_.c_str(), IN_CREATE | IN_ONLYDIR) < 0) {
      ADD_FAILURE() << "inotify: " << std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { watch(); });
  }
  // Covers a test that leaves early: destroying a thread that is still joinable would end the
  // program.
  ~ObstaclePlacer() { finish(); }

  // May be called twice; the second call finds nothing to join or close. The join comes before the
  // close so that the thread never polls a closed descriptor.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool placed() const { return placed_; }
  const fs::path& session_folder() const { return session_folder_; }

 private:
  void watch() {
    // Events are read in place, hence the alignment. The size leaves ample room for one event with
    // the longest file name, without which read would fail.
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop_ again when no event comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_ISDIR) && event->len > 0) {
          session_folder_ = project_ / event->name;
          // mkdir fails if the name is taken, so placed_ becomes true only when the folder came
          // before the writer's file.
          placed_ = ::mkdir((session_folder_ / obstacle_).c_str(), 0777) == 0;
          return;
        }
        // Events vary in length: len counts the name with its padding and is added to the fixed
        // header.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  fs::path project_;
  std::string obstacle_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> placed_{false};
  // Not atomic, unlike the flags: read it only after finish(), whose join makes the thread's write
  // visible.
  fs::path session_folder_;
};

TEST_F(GrokWriterTest, FolderInTheWayOfASessionFile) {
  // Long turns give the watcher time to get its folder in before the writer reaches the file.
  std::vector<testing::PlainMessage> messages;
  for (int i = 0; i < 2000; ++i) messages.push_back({std::string(20000, 'x'), "", Role::User});
  const Transcript t = transcript_of("/w", messages);
  const fs::path project = sessions() / "%2Fw";
  fs::create_directories(project);

  // The session is written in a hidden folder, the first one the writer makes in the project
  // folder; the watcher puts its folder in there.
  const struct {
    std::string obstacle;
    bool names_the_file;  // whether the message starts with the file's path
  } cases[] = {{"chat_history.jsonl", true}, {"summary.json", false}, {"updates.jsonl", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obstacle);
    bool checked = false;
    // The writer may outrun the watcher on a busy machine; then the write succeeds and is tried
    // again with a new session folder.
    for (int attempt = 0; attempt < 10 && !checked; ++attempt) {
      ObstaclePlacer placer(project, c.obstacle);
      const Result<Written> written = GrokTool().write_transcript(t);
      placer.finish();
      if (!placer.placed()) continue;
      checked = true;
      ASSERT_FALSE(written.has_value());
      const std::string hidden = placer.session_folder().filename().string();
      ASSERT_TRUE(hidden.starts_with(".driftbox-") && hidden.ends_with(".tmp")) << hidden;
      // ".driftbox-PID-ID.tmp": the message names the file where the session was to appear.
      const fs::path folder = project / hidden.substr(hidden.size() - 4 - 36, 36);
      EXPECT_EQ(written.error().message,
                (c.names_the_file ? path_text(folder / c.obstacle) + ": " : std::string()) +
                    "Is a directory (os error 21)");
      // Nothing of the session appeared, and what the writer made was taken back: the hidden
      // folder stays only for what it did not make.
      EXPECT_FALSE(fs::exists(folder));
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(placer.session_folder())) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{c.obstacle});
      EXPECT_EQ(GrokTool().list_sessions(), std::vector<fs::path>{});
      fs::remove_all(placer.session_folder());
    }
    EXPECT_TRUE(checked) << "the writer always made the file before the folder got in the way";
  }
}

}  // namespace
}  // namespace driftbox
