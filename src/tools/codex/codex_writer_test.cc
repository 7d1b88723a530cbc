// Tests of writing transcripts as new Codex rollouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "json/json.h"
#include "test_support.h"
#include "tools/codex/codex_tool.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::split_lines;
using testing::write_file;

/// text with every {ID} and {NOW} replaced.
std::string fill(const std::string& text, const std::string& id, const std::string& now) {
  // Both placeholders are replaced everywhere they occur, so one expected string can hold them
  // many times. A text under test must therefore not contain "{ID}" or "{NOW}" itself.
  return testing::replace_all(testing::replace_all(text, "{ID}", id), "{NOW}", now);
}

/// Today's UTC date folder below the sessions root, as "YYYY/MM/DD".
std::string today_folder() { return testing::utc_now("%Y/%m/%d"); }

/// The transcript of the worked example.
Transcript example_transcript() {
  // The first message has a time and the second has none, which is why EXAMPLE_ITEMS expects the
  // given time for one and {NOW} for the other. The session id and source tool set here do not
  // appear in the expected output; the rollout gets a new id.
  Transcript t;
  t.session_id = "source-id";
  t.cwd = "/home/ana/app";
  t.source_tool = "claude";
  t.add_plain(Role::User, "Fix the build", "2025-05-30T08:00:00.000Z");
  t.add_plain(Role::Assistant, "Done.\nAll green.");
  return t;
}

// Each response item is followed by the event that shows the message on Codex's screen, with
// the same text and time.
const std::string EXAMPLE_ITEMS =
    R"({"payload":{"content":[{"text":"Fix the build","type":"input_text"}],"role":"user","type":"message"},"timestamp":"2025-05-30T08:00:00.000Z","type":"response_item"})"
    "\n"
    R"({"payload":{"message":"Fix the build","type":"user_message"},"timestamp":"2025-05-30T08:00:00.000Z","type":"event_msg"})"
    "\n"
    R"({"payload":{"content":[{"text":"Done.\nAll green.","type":"output_text"}],"role":"assistant","type":"message"},"timestamp":"{NOW}","type":"response_item"})"
    "\n"
    R"({"payload":{"message":"Done.\nAll green.","type":"agent_message"},"timestamp":"{NOW}","type":"event_msg"})"
    "\n";

/// What one successful write produced.
struct Outcome {
  Written written;
  std::string id;       // from the resume command
  std::string now;      // the session meta line's timestamp
  std::string content;  // the whole file
};

// The fixture for tests that write below a temporary home. A test places older rollouts under
// sessions() if it wants a template, calls write(), then compares either the whole content after
// fill() or just the carried settings through settings_of().
class CodexWriterTest : public testing::TempHome {
 protected:
  fs::path sessions() const { return home / ".codex" / "sessions"; }

  /// Writes t and checks what every rollout shares: the id in the resume command, the file
  /// name and the payload; the date folder and file stamp from one clock reading taken during
  /// the call; the now text taken during the call.
  Outcome write(const Transcript& t) {
    // ASSERT macros cannot be used in a function that returns a value, so problems that stop the
    // checks are recorded with ADD_FAILURE and the partly filled outcome is returned. Callers then
    // go on with empty fields, and the test is already marked as failed.
    Outcome o;
    // This reading and the one after the call enclose the clock reading made inside it. The
    // timestamps have a fixed width with the largest unit first, so comparing them as strings
    // compares them as times.
    const std::string before = now_timestamp();
    Result<Written> result = CodexTool{}.write_transcript(t);
    const std::string after = now_timestamp();
    if (!result.has_value()) {
      ADD_FAILURE() << result.error().message;
      return o;
    }
    o.written = result.value();
    const std::string prefix = "codex resume ";
    EXPECT_EQ(o.written.resume_command.substr(0, prefix.size()), prefix);
    o.id = o.written.resume_command.substr(prefix.size());
    EXPECT_TRUE(testing::is_uuid_v4(o.id)) << o.id;

    // The trailing slash makes the prefix end at a folder boundary, so a sibling such as
    // "sessions-x" would not pass as the root.
    const std::string root = sessions().string() + "/";
    const std::string path = o.written.path.string();
    EXPECT_EQ(path.substr(0, root.size()), root);
    std::smatch name;
    // The clamp keeps substr from throwing when the path is shorter than the root; the rest is
    // then empty and the layout match below reports it. The string needs a name of its own because
    // the match results point into it.
    const std::string relative = path.substr(std::min(root.size(), path.size()));
    // Groups 1 to 3 are the date folders, 4 to 6 the date in the file name, 7 the time with its
    // leading T, and 8 whatever stands between the time and ".jsonl", which must be the id.
    const std::regex layout(
        R"((\d{4})/(\d\d)/(\d\d)/rollout-(\d{4})-(\d\d)-(\d\d)(T\d\d-\d\d-\d\d)-(.*)\.jsonl)");
    if (!std::regex_match(relative, name, layout)) {
      ADD_FAILURE() << "unexpected rollout path " << path;
      return o;
    }
    // Joins the parts of both dates, for example "20250601" from the folders and "20250601" from
    // the name. They would differ if the two came from separate clock readings on either side of
    // midnight.
    EXPECT_EQ(name[1].str() + name[2].str() + name[3].str(),
              name[4].str() + name[5].str() + name[6].str());
    EXPECT_EQ(name[8].str(), o.id);
    std::string stamp = name[4].str() + "-" + name[5].str() + "-" + name[6].str() + name[7].str();
    // Brings the readings to the file name's form: "2025-06-01T10:00:00.123Z" is cut to 19
    // characters and its colons become hyphens, giving "2025-06-01T10-00-00". With the
    // milliseconds gone, a quick call gives three equal stamps, so the comparisons must allow
    // equality.
    std::string before_stamp = before.substr(0, 19), after_stamp = after.substr(0, 19);
    std::replace(before_stamp.begin() + 10, before_stamp.end(), ':', '-');
    std::replace(after_stamp.begin() + 10, after_stamp.end(), ':', '-');
    EXPECT_LE(before_stamp, stamp);
    EXPECT_LE(stamp, after_stamp);

    o.content = read_file(o.written.path);
    std::smatch meta;
    // The pattern relies on sorted keys: the line's own timestamp stands directly before its type.
    // The payload's timestamp is followed by a closing brace instead, so it cannot match here.
    if (!std::regex_search(o.content, meta,
                           std::regex(R"re("timestamp":"([^"]*)","type":"session_meta"\}\n)re"))) {
      ADD_FAILURE() << "no session meta line in " << o.content;
      return o;
    }
    o.now = meta[1].str();
    EXPECT_TRUE(testing::is_timestamp(o.now));
    // Unlike the file stamp, this compares the full text with its milliseconds, so the meta time
    // must also come from within the call.
    EXPECT_LE(before, o.now);
    EXPECT_LE(o.now, after);
    return o;
  }

  /// The first line's payload without the keys every rollout gets anew (checked here).
  std::string settings_of(const Outcome& o) {
    json::Value line;
    const std::vector<std::string> lines = split_lines(o.content);
    // The empty check comes first so that lines[0] is not read from an empty list. The empty
    // string returned on failure matches none of the expected settings.
    if (lines.empty() || !json::Parser{}.parse(lines[0], line)) {
      ADD_FAILURE() << "first line does not parse";
      return {};
    }
    const json::Object* payload = line.object_at("payload");
    if (payload == nullptr) return "no payload";
    // Gives the value as JSON text, so a string keeps its quotes and a number or null in its place
    // would not compare equal. "<missing>" is not JSON and so cannot be mistaken for a value.
    const auto text_at = [&](const char* key) {
      const json::Value* value = payload->find(key);
      return value ? compact_json(*value) : std::string("<missing>");
    };
    EXPECT_EQ(text_at("id"), "\"" + o.id + "\"");
    EXPECT_EQ(text_at("session_id"), "\"" + o.id + "\"");
    EXPECT_EQ(text_at("timestamp"), "\"" + o.now + "\"");
    // Copies the payload without the three keys just checked. What is left depends on the template
    // and the transcript alone, so a case can state it as a fixed string with no placeholders.
    json::Object rest;
    for (const auto& [key, value] : *payload) {
      if (key != "id" && key != "session_id" && key != "timestamp") rest.insert(key, value);
    }
    return compact_json(rest);
  }
};

// No rollout is placed in the home first, so the payload consists of default settings. The
// comparison covers the whole file byte for byte, which also fixes the key order, the spacing and
// the final line end.
TEST_F(CodexWriterTest, WorkedExampleWithDefaults) {
  const Outcome o = write(example_transcript());
  const std::string expected =
      R"({"payload":{"cli_version":"0.3.0","cwd":"/home/ana/app","id":"{ID}","originator":"codex-tui","session_id":"{ID}","source":"cli","timestamp":"{NOW}"},"timestamp":"{NOW}","type":"session_meta"})"
      "\n" +
      EXAMPLE_ITEMS;
  EXPECT_EQ(o.content, fill(expected, o.id, o.now));
}

// The template supplies base_instructions, cli_version, model_provider and originator. Its id, cwd
// and timestamps give way to new ones, history_mode is dropped, and source, which it lacks, falls
// back to "cli". Nested keys are sorted too: provenance moves ahead of text. The template's
// message line is not copied.
TEST_F(CodexWriterTest, WorkedExampleWithTemplate) {
  write_file(
      sessions() / "2025/05/31/rollout-2025-05-31T10-00-00-old.jsonl",
      R"({"timestamp":"2025-05-31T10:00:00.000Z","type":"session_meta","payload":{"id":"old","session_id":"old","cwd":"/elsewhere","timestamp":"2025-05-31T10:00:00.000Z","originator":"my_cli","cli_version":"9.1.0","model_provider":"acme","base_instructions":{"text":"Be brief.","provenance":{"kind":"default"}},"history_mode":"full"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":"old"}})"
      "\n");
  const Outcome o = write(example_transcript());
  const std::string expected =
      R"({"payload":{"base_instructions":{"provenance":{"kind":"default"},"text":"Be brief."},"cli_version":"9.1.0","cwd":"/home/ana/app","id":"{ID}","model_provider":"acme","originator":"my_cli","session_id":"{ID}","source":"cli","timestamp":"{NOW}"},"timestamp":"{NOW}","type":"session_meta"})"
      "\n" +
      EXAMPLE_ITEMS;
  EXPECT_EQ(o.content, fill(expected, o.id, o.now));
}

/// A session meta line around a payload's JSON text.
std::string meta(const std::string& payload) {
  // The payload is pasted in unchecked, so a case can also pass something other than an object,
  // such as a JSON string.
  return R"({"type":"session_meta","payload":)" + payload + "}\n";
}

/// The settings of a new rollout whose template records these base instructions and nothing
/// else that is carried.
std::string with(const std::string& carried) {
  // The argument is JSON text, so a string value has to bring its own quotes, as in
  // with(R"("third")"). It stands first because base_instructions sorts before the other keys.
  return R"({"base_instructions":)" + carried +
         R"(,"cli_version":"0.3.0","cwd":"/w","originator":"codex-tui","source":"cli"})";
}

// An older and a newer rollout, as the template search orders them.
const std::string old_file = "2025/01/01/rollout-2025-01-01T00-00-00-a.jsonl";
// The later date folder makes this the first of the two to be considered. A case that expects
// old_file's value shows that the search found nothing usable here and went on.
const std::string new_file = "2025/02/01/rollout-2025-02-01T00-00-00-b.jsonl";

// The session meta lines of a parent rollout and of its sub-agent's, as Codex 0.177.4 writes
// them side by side (shortened): the sub-agent's sorts last.
const std::string PARENT_META =
    R"({"timestamp":"2027-01-04T20:26:03.707Z","ordinal":0,"type":"session_meta","payload":{"account_scoped":true,"session_id":"01a2e261-662d-7d72-89d6-542e91705f21","id":"01a2e261-662d-7d72-89d6-542e91705f21","timestamp":"2027-01-04T20:26:03.694Z","cwd":"/home/dev/proj","originator":"codex_exec","cli_version":"0.177.4","source":"exec","thread_source":"user","model_provider":"mock","base_instructions":{"text":"You are Codex."},"history_mode":"paginated"}})"
    "\n";
// This line is marked as a sub-agent's twice, by its thread_source and by the "subagent" key in
// its source object. TemplateSearch also tries the two marks one at a time.
const std::string SUBAGENT_META =
    R"({"timestamp":"2027-01-04T20:26:03.847Z","ordinal":0,"type":"session_meta","payload":{"account_scoped":true,"session_id":"01a2e261-662d-7d72-89d6-542e91705f21","id":"01a2e261-66be-76b2-a556-4b204a967ac7","parent_thread_id":"01a2e261-662d-7d72-89d6-542e91705f21","timestamp":"2027-01-04T20:26:03.839Z","cwd":"/home/dev/proj","originator":"codex_exec","cli_version":"0.177.4","source":{"subagent":{"thread_spawn":{"parent_thread_id":"01a2e261-662d-7d72-89d6-542e91705f21","depth":1,"agent_path":"/root/count_files","agent_nickname":"Curie","agent_role":null}}},"thread_source":"subagent","agent_nickname":"Curie","agent_path":"/root/count_files","model_provider":"mock","base_instructions":{"text":"You are Codex, a sub-agent."},"history_mode":"paginated","multi_agent_version":"v2"}})"
    "\n";
const std::string PARENT_FILE =
    "2027/01/04/rollout-2027-01-04T20-26-03-01a2e261-662d-7d72-89d6-542e91705f21.jsonl";
// Both names share the same second, so the ids decide the order: after the common "01a2e261-66",
// the parent goes on with "2" and this one with "b", which sorts later.
const std::string SUBAGENT_FILE =
    "2027/01/04/rollout-2027-01-04T20-26-03-01a2e261-66be-76b2-a556-4b204a967ac7.jsonl";

// One arrangement of rollouts and the settings a new rollout must then get. Give competing files
// different base_instructions, since that value is what shows which line was chosen.
struct TemplateCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // below the sessions root, in order
  std::string settings;  // the payload without "id", "session_id" and "timestamp"
};

// A line qualifies by having base_instructions that is not null: false and the empty string count,
// null does not. The other carried keys are taken from that same line, nulls included, not
// gathered from several rollouts. The sub-agent marks are exact, so the plain string "subagent" as
// source, or "Subagent" as thread_source, does not exclude a file.
TEST_F(CodexWriterTest, TemplateSearch) {
  // The settings when no template is found: no base_instructions and no model_provider. The cwd is
  // the transcript's.
  const std::string defaults =
      R"({"cli_version":"0.3.0","cwd":"/w","originator":"codex-tui","source":"cli"})";
  // Two ordering cases need care. As whole strings "2025-b/" sorts before "2025/", because "-" is
  // below "/"; by component "2025" is a prefix of "2025-b", so "2025-b" is the later one. The byte
  // 0xC3 is 195 unsigned and beats "z" at 122, but as a signed char it would be negative and lose.
  // In the UTF-8 cases one bad byte rules out the whole file, whether it comes before or after the
  // qualifying line, while a line that merely fails to parse is skipped by itself.
  const std::vector<TemplateCase> cases = {
      {"no sessions folder", {}, defaults},
      {"rollouts without base instructions",
       {{old_file, meta(R"({"originator":"x","cli_version":"1"})")},
        {new_file, meta(R"({"base_instructions":null,"model_provider":"p"})")}},
       defaults},
      {"an older rollout when the newest has none",
       {{old_file, meta(R"({"base_instructions":"old","originator":"o"})")},
        {new_file,
         meta(R"({"base_instructions":null,"originator":"n"})") + meta(R"({"originator":"n2"})")}},
       R"({"base_instructions":"old","cli_version":"0.3.0","cwd":"/w","originator":"o","source":"cli"})"},
      {"a later meta line of the same file, and the first one that qualifies",
       {{old_file, meta(R"({"base_instructions":"older file"})")},
        {new_file, meta(R"({"originator":"first"})") + meta(R"({"base_instructions":null})") +
                       meta(R"({"base_instructions":"third"})") +
                       meta(R"({"base_instructions":"fourth"})")}},
       with(R"("third")")},
      {"model provider without source or thread source",
       {{new_file, meta(R"({"base_instructions":"b","model_provider":"acme"})")}},
       R"({"base_instructions":"b","cli_version":"0.3.0","cwd":"/w","model_provider":"acme","originator":"codex-tui","source":"cli"})"},
      {"all six keys, null values included",
       {{new_file,
         meta(
             R"({"thread_source":"user","source":"exec","originator":null,"model_provider":null,"cli_version":null,"base_instructions":{"text":"t"}})")}},
       R"({"base_instructions":{"text":"t"},"cli_version":null,"cwd":"/w","model_provider":null,"originator":null,"source":"exec","thread_source":"user"})"},
      {"no other key is carried",
       {{new_file,
         meta(
             R"({"base_instructions":"b","cwd":"/old","id":"old","session_id":"old","timestamp":"t","history_mode":"x","account_scoped":true})")}},
       with(R"("b")")},
      {"carried objects come out sorted",
       {{new_file, meta(R"({"base_instructions":{"z":1,"a":{"d":[2.50],"c":"\u00e9"}}})")}},
       with(R"({"a":{"c":"é","d":[2.5]},"z":1})")},
      {"false counts", {{new_file, meta(R"({"base_instructions":false})")}}, with("false")},
      {"the empty string counts", {{new_file, meta(R"({"base_instructions":""})")}}, with(R"("")")},
      {"files that are not rollouts are never read",
       {{old_file, meta(R"({"base_instructions":"rollout"})")},
        {"2099/x.jsonl", meta(R"({"base_instructions":"x"})")},
        {"2099/rollout-x.JSONL", meta(R"({"base_instructions":"upper"})")},
        {"2099/rollout-x.jsonl.bak", meta(R"({"base_instructions":"bak"})")},
        {"2099/rollout-x.json", meta(R"({"base_instructions":"json"})")}},
       with(R"("rollout")")},
      {"paths sort by component",
       {{"2025/rollout-a.jsonl", meta(R"({"base_instructions":"2025"})")},
        {"2025-b/rollout-a.jsonl", meta(R"({"base_instructions":"2025-b"})")}},
       with(R"("2025-b")")},
      {"components compare as unsigned bytes",
       {{"\xc3\xa9/rollout-a.jsonl", meta(R"({"base_instructions":"accent"})")},
        {"z/rollout-a.jsonl", meta(R"({"base_instructions":"z"})")}},
       with(R"("accent")")},
      {"file names, not modification times",
       {{"2025/06/01/rollout-2025-06-01T10-00-00-a.jsonl", meta(R"({"base_instructions":"ten"})")},
        {"2025/06/01/rollout-2025-06-01T09-00-00-b.jsonl",
         meta(R"({"base_instructions":"nine"})")}},
       with(R"("ten")")},
      {"escaped type and key",
       {{old_file, meta(R"({"base_instructions":"plain"})")},
        {new_file, R"({"type":"session\u005fmeta","payload":{"base\u005finstructions":"escaped"}})"
                   "\n"}},
       with(R"("escaped")")},
      {"files that cannot be loaded and lines that do not parse",
       {{old_file,
         std::string("{\"type\":\"session_meta\"\n") + meta(R"({"base_instructions":"parsed"})")},
        {new_file, meta(R"({"base_instructions":"not utf-8"})") + "\"\xff\"\n"}},
       with(R"("parsed")")},
      {"a file not UTF-8 before the line",
       {{old_file, meta(R"({"base_instructions":"older"})")},
        {new_file, "\"\xc3\"\n" + meta(R"({"base_instructions":"after a bad byte"})")}},
       with(R"("older")")},
      {"lines that only mention the words",
       {{old_file, meta(R"({"base_instructions":"real"})")},
        {new_file,
         meta(R"("{\"base_instructions\":\"string payload\"}")") +
             R"({"type":"event_msg","payload":{"type":"session_meta","base_instructions":"nested"}})"
             "\n"
             R"({"type":"response_item","payload":{"base_instructions":"item","note":"session_meta"}})"
             "\n"
             R"({"type":"session_meta","payload":{"base_instructions":"dup"},"type":"other"})"
             "\n"}},
       with(R"("real")")},
      {"a sub-agent's rollout is passed over for its parent's",
       {{PARENT_FILE, PARENT_META}, {SUBAGENT_FILE, SUBAGENT_META}},
       R"({"base_instructions":{"text":"You are Codex."},"cli_version":"0.177.4","cwd":"/w","model_provider":"mock","originator":"codex_exec","source":"exec","thread_source":"user"})"},
      {"a thread source or a source object that says so, the whole file passed over",
       {{old_file, meta(R"({"base_instructions":"older"})")},
        {"2025/01/02/rollout-c.jsonl",
         meta(R"({"base_instructions":"t","thread_source":"subagent","source":"cli"})")},
        {new_file, meta(R"({"base_instructions":"s","source":{"x":1,"subagent":"review"}})") +
                       meta(R"({"base_instructions":"a later line"})")}},
       with(R"("older")")},
      {"what does not say so",
       {{old_file, meta(R"({"base_instructions":"older"})")},
        {new_file,
         meta(
             R"({"base_instructions":"kept","source":"subagent","thread_source":"Subagent","agent_path":"/root/x"})")}},
       R"({"base_instructions":"kept","cli_version":"0.3.0","cwd":"/w","originator":"codex-tui","source":"subagent","thread_source":"Subagent"})"},
      {"carriage return line ends",
       {{new_file,
         "{\"type\":\"x\"}\r\n{\"type\":\"session_meta\",\"payload\":{\"base_instructions\":\"crlf\"}}\r\n"}},
       with(R"("crlf")")},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files and also the rollout its write produced, which would
    // otherwise take part in this case's search.
    fs::remove_all(home / ".codex");
    // Files are created in list order. The case about modification times depends on this: it
    // writes the 09-00-00 file last and still expects the 10-00-00 one.
    for (const auto& [name, content] : c.files) write_file(sessions() / name, content);
    Transcript t;
    t.cwd = "/w";
    const Outcome o = write(t);
    // The transcript has no messages, so the session meta line is the whole file; none of the
    // template's other lines may come along.
    EXPECT_EQ(split_lines(o.content).size(), 1u);
    EXPECT_EQ(settings_of(o), c.settings);
  }
}

// In a long rollout the qualifying line is found wherever it falls against the search's blocks,
// spelled plainly or with escapes, after text full of what almost spells it; and a rollout of
// only near misses has none.
TEST_F(CodexWriterTest, TemplateSearchInLongRollouts) {
  const std::string near_misses =
      R"(sess session_met session_Meta _m \\u0041 \u0030 \u00 \n \" ses_meta \\\\ ession_meta )";
  std::string filler;
  for (int i = 0; i < 6; ++i) {
    filler += R"({"type":"event_msg","payload":{"text":")" + near_misses + "\"}}\n";
  }
  // The plain and escaped kinds hold a qualifying line in the new file. The last kind has the
  // words just as message text, so the search must fall back to the older rollout.
  const struct {
    const char* name;
    std::string line;
    std::string settings;
  } kinds[] = {
      {"plain", meta(R"({"base_instructions":"plain"})"), with(R"("plain")")},
      {"escaped",
       R"({"type":"session\u005fmeta","payload":{"base\u005finstructions":"escaped"}})"
       "\n",
       with(R"("escaped")")},
      {"none",
       R"({"type":"event_msg","payload":{"text":"session_meta"}})"
       "\n",
       with(R"("older")")},
  };
  for (const auto& kind : kinds) {
    // Each step moves the line one byte further. Seventy consecutive offsets cover every alignment
    // against a block of up to 70 bytes. The padding letter is "s", the first letter of
    // "session_meta", so the padding itself looks like a beginning match.
    for (std::size_t shift = 0; shift < 70; ++shift) {
      SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(shift));
      fs::remove_all(home / ".codex");
      write_file(sessions() / old_file, meta(R"({"base_instructions":"older"})"));
      const std::string pad = R"({"type":"x","p":")" + std::string(shift, 's') + "\"}\n";
      // The filler follows the line as well as preceding it, so the line is neither near the start
      // nor at the end of the file.
      write_file(sessions() / new_file, filler + pad + kind.line + filler);
      Transcript t;
      t.cwd = "/w";
      // ASSERT stops at the first mismatch; otherwise one mistake could be reported for as many as
      // 210 combinations.
      ASSERT_EQ(settings_of(write(t)), kind.settings);
    }
  }
}

/// The two lines of one message: its response item and its event, text as written.
std::string message_lines(Role role, const std::string& written_text, const std::string& time) {
  // The text is pasted into both lines as given, so the caller passes it already escaped for JSON.
  // The role decides three things: the content type, the role name and the event type. A role
  // other than User is written as the assistant's.
  const bool user = role == Role::User;
  return R"({"payload":{"content":[{"text":")" + written_text +
         (user ? R"(","type":"input_text"}],"role":"user")"
               : R"(","type":"output_text"}],"role":"assistant")") +
         R"(,"type":"message"},"timestamp":")" + time +
         R"(","type":"response_item"})"
         "\n"
         R"({"payload":{"message":")" +
         written_text + (user ? R"(","type":"user_message"})" : R"(","type":"agent_message"})") +
         R"(,"timestamp":")" + time +
         R"(","type":"event_msg"})"
         "\n";
}

// Messages are written as they are: empty and blank texts still get their two lines, a time that
// is no timestamp is copied unchanged, and a text of 20000 characters is not shortened.
TEST_F(CodexWriterTest, MessageLines) {
  Transcript t;
  t.cwd = "";
  t.add_plain(Role::User, "");
  t.add_plain(Role::Assistant, " \n\t", "yesterday, 3pm");
  t.add_plain(Role::User, "q\"b\\s/\x01\x1b\x7f\b\f\r é", "2025-01-01T00:00:00Z");
  t.add_plain(Role::Assistant, std::string(20000, 'x'));
  const Outcome o = write(t);
  const std::string expected =
      R"({"payload":{"cli_version":"0.3.0","cwd":"","id":"{ID}","originator":"codex-tui","session_id":"{ID}","source":"cli","timestamp":"{NOW}"},"timestamp":"{NOW}","type":"session_meta"})"
      "\n" +
      message_lines(Role::User, "", "{NOW}") +
      message_lines(Role::Assistant, R"( \n\t)", "yesterday, 3pm") +
      message_lines(Role::User,
                    R"(q\"b\\s/\u0001\u001b)"
                    "\x7f"
                    R"(\b\f\r é)",
                    "2025-01-01T00:00:00Z") +
      message_lines(Role::Assistant, std::string(20000, 'x'), "{NOW}");
  EXPECT_EQ(o.content, fill(expected, o.id, o.now));
  // One meta line and two lines for each of the four messages make nine. A line break inside a
  // text must stay escaped, or this count would be higher.
  EXPECT_EQ(split_lines(o.content).size(), 1u + 2u * t.messages.size());
}

TEST_F(CodexWriterTest, ReadsBackAndIsListed) {
  Transcript t = example_transcript();
  t.add_plain(Role::User, "[imported]", "2025-06-01T00:00:00.000Z");
  // Moves the message just added to the front, giving "[imported]", "Fix the build", "Done.". The
  // three added below take indexes 3 to 5.
  std::rotate(t.messages.begin(), t.messages.end() - 1, t.messages.end());
  t.add_plain(Role::User, "   ");
  t.add_plain(Role::User, "<environment_context> dropped");
  t.add_plain(Role::User, "[tool result]\nok");
  const Outcome o = write(t);
  const CodexTool codex;
  const std::vector<fs::path> listed = codex.list_sessions();
  EXPECT_NE(std::find(listed.begin(), listed.end(), o.written.path), listed.end());

  // Reading back must return each message once although it was written as two lines, so the events
  // may not count as messages of their own.
  Result<Transcript> back = codex.read_transcript(o.written.path);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->session_id, o.id);
  EXPECT_EQ(back->cwd, "/home/ana/app");
  EXPECT_EQ(back->source_tool, "codex");
  // Six messages are written and four return: the blank one and the one starting with
  // "<environment_context>" are left out by the reader. This is an ASSERT because the loop below
  // indexes into the result.
  ASSERT_EQ(back->messages.size(), 4u);
  // Pairs an index in the source transcript with the time expected back. Messages 2 and 5 had no
  // time and come back with the one the writer gave them.
  const std::vector<std::pair<std::size_t, std::string>> kept = {
      {0, "2025-06-01T00:00:00.000Z"}, {1, "2025-05-30T08:00:00.000Z"}, {2, o.now}, {5, o.now}};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    const Message& source = t.messages[kept[i].first];
    EXPECT_EQ(back->messages[i].text, source.text);
    EXPECT_EQ(back->messages[i].role, source.role);
    EXPECT_EQ(back->messages[i].timestamp, kept[i].second);
  }
}

// The error depends on where the file stands. Above the day folder, a path component is not a
// directory, error 20; at the day folder itself, the name is already taken, error 17.
TEST_F(CodexWriterTest, FolderInTheWay) {
  const std::string day = today_folder();
  struct FolderCase {
    const char* name;
    fs::path blocker;  // a regular file placed here
    std::string message;
  };
  const std::vector<FolderCase> cases = {
      {"file at .codex", home / ".codex", "Not a directory (os error 20)"},
      {"file at the sessions root", sessions(), "Not a directory (os error 20)"},
      {"file at the year folder", sessions() / day.substr(0, 4), "Not a directory (os error 20)"},
      {"file at the day folder", sessions() / day, "File exists (os error 17)"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // This must come before placing the next blocker: the first case leaves a regular file at
    // .codex, and the second needs a folder there.
    fs::remove_all(home / ".codex");
    write_file(c.blocker, "in the way");
    Transcript t = example_transcript();
    Result<Written> result = CodexTool{}.write_transcript(t);
    // The blockers in the year and day cases were placed for the date read at the start. If the
    // date has changed since, the writer may use another folder and not meet them, so the result
    // says nothing.
    if (today_folder() != day) GTEST_SKIP() << "the date changed during the test";
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    // A failed write must leave the file in the way as it was, not replace or remove it.
    EXPECT_EQ(read_file(c.blocker), "in the way");
  }
}

TEST_F(CodexWriterTest, FileCannotBeWritten) {
  // The date folder's path is just short enough to create, the rollout's path too long to open:
  // the write fails after the folders are made.
  const std::size_t date_folder_length = 4040;
  // The date here is just a sample: every date folder of this form has the same length, 27 in all,
  // so the new home has to be 4013 long.
  const std::size_t tail = std::string("/.codex/sessions/2025/06/01").size();
  fs::path deep = home;
  while (deep.string().size() + tail < date_folder_length) {
    // The 1 taken off is the separator that /= adds; the loop condition leaves at least one byte,
    // so this cannot wrap around. With 250 bytes left, room is 249 and is cut to 200, then 48
    // fills the rest exactly. The cap of 200 keeps a component below the usual limit of 255 bytes
    // for a name.
    const std::size_t room = date_folder_length - tail - deep.string().size() - 1;
    deep /= std::string(std::clamp<std::size_t>(room, 1, 200), 'd');
  }
  // The rest of the test depends on this exact length, so it stops here if the loop did not reach
  // it.
  ASSERT_EQ(deep.string().size() + tail, date_folder_length);
  fs::create_directories(deep);
  // Points the tool at the deep folder. The fixture's home is not changed, so sessions() still
  // names the old place and the expected path below is built from deep.
  setenv("HOME", deep.c_str(), 1);

  const std::string day = today_folder();
  Result<Written> result = CodexTool{}.write_transcript(example_transcript());
  if (today_folder() != day) GTEST_SKIP() << "the date changed during the test";
  ASSERT_FALSE(result.has_value());
  const fs::path folder = deep / ".codex/sessions" / day;
  const std::string message = result.error().message;
  // The stamp and id in the file name are not known here, so the message is checked by its
  // beginning and its end.
  const std::string start = path_text(folder) + "/rollout-";
  const std::string end = ".jsonl: File name too long (os error 36)";
  EXPECT_EQ(message.substr(0, start.size()), start);
  // Guards the subtraction below, which would wrap around for a message shorter than the expected
  // end.
  ASSERT_GE(message.size(), end.size());
  EXPECT_EQ(message.substr(message.size() - end.size()), end);
  // The folders were made before the open failed and they stay, but no partial rollout may be left
  // in them.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace driftbox
