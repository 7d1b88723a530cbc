// The three ways the first argument becomes a source session.
#include "resolution/resolution.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/claude/claude_tool.h"
#include "tools/codex/codex_tool.h"
#include "tools/registry.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::TempHome;
using testing::write_file;

using Resolution = TempHome;

// "{tool index} {path below home}" of the session found by id, or "error: {message}".
std::string found_by_id(std::span<const Tool* const> tools, const std::string& id,
                        const fs::path& home) {
  Result<SessionMatch> match = find_session_by_id(tools, id);
  // Both outcomes become one string, so a table row can hold either. The path is given relative to
  // home, as the temporary directory differs from run to run.
  return match ? std::to_string(match->tool_index) + " " +
                     match->path.lexically_relative(home).string()
               : "error: " + match.error().message;
}

// Nothing has been written below home, so the listing is empty and the error has to name the root
// that was searched.
TEST_F(Resolution, NoSessionsNamesTheStore) {
  EXPECT_EQ(newest_session(CodexTool()).error().message,
            "no sessions under " + (home / ".codex/sessions").string());
}

TEST_F(Resolution, NewestSessionByModificationTime) {
  const fs::path root = home / ".claude/projects/p";
  write_file(root / "old.jsonl", "{}\n");
  write_file(root / "new.jsonl", "{}\n");
  // The times differ by one nanosecond within the same second, so comparing whole seconds would
  // see a tie and leave the choice to the listing order.
  set_mtime(root / "old.jsonl", 1000, 5);
  set_mtime(root / "new.jsonl", 1000, 6);
  EXPECT_EQ(newest_session(ClaudeTool())->filename(), "new.jsonl");
  // Equal times: the file met later in the walk wins.
  set_mtime(root / "old.jsonl", 1000, 6);
  // The order of the walk is not assumed: the expected winner is the last entry of the tool's own
  // listing, whichever of the two files that is.
  const std::vector<fs::path> listed = ClaudeTool().list_sessions();
  EXPECT_EQ(*newest_session(ClaudeTool()), listed.back());
  // A dangling link has no time and never beats a real file.
  fs::create_symlink(root / "gone", root / "zz.jsonl");
  // Holds wherever the link is listed: met first, its absent time gives way to the next file; met
  // later, it is not at least a present time.
  EXPECT_NE(newest_session(ClaudeTool())->filename(), "zz.jsonl");
}

TEST_F(Resolution, FindSessionById) {
  write_file(home / ".claude/projects/-zzq/3f0c.jsonl", "{}\n");
  write_file(home / ".codex/sessions/2025/01/02/rollout-2025-01-02T00-00-00-77aa.jsonl", "{}\n");
  write_file(home / ".grok/sessions/%2Fzzq/g1d/chat_history.jsonl", "{}\n");
  const auto tools = all_tools();
  // The number is the tool's position in all_tools(). The id may match any part of the path text,
  // a directory such as g1d included, and case counts. "zzq/" occurs in the first and third paths,
  // hence 2 matches; an empty id is found in every path, hence 3.
  const struct {
    std::string id;
    std::string result;
  } cases[] = {
      {"3f0c", "0 .claude/projects/-zzq/3f0c.jsonl"},
      {"77aa", "1 .codex/sessions/2025/01/02/rollout-2025-01-02T00-00-00-77aa.jsonl"},
      {"g1d", "2 .grok/sessions/%2Fzzq/g1d/chat_history.jsonl"},
      {"nope", "error: no session matching 'nope' in any known tool"},
      {"zzq/", "error: ambiguous id 'zzq/': 2 matches \xE2\x80\x94 pass a full path"},
      {"", "error: ambiguous id '': 3 matches \xE2\x80\x94 pass a full path"},
      {"3F0C", "error: no session matching '3F0C' in any known tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(found_by_id(tools, c.id, home), c.result);
  }
}

// A session that ran a subagent, as Claude Code lays it out: the subagent's transcript (newest
// of all, its path holding the session's id) is part of the session, not a session.
TEST_F(Resolution, SubagentTranscriptsAreNeitherFoundNorNewest) {
  // The id names both the session file and the directory holding the subagent's files, so listing
  // the subagent too would make the id ambiguous.
  const std::string id = "4d00b0d8-4395-4544-952d-f55b1f7d581b";
  const fs::path project = home / ".claude/projects/-w";
  write_file(project / (id + ".jsonl"), std::string(R"({"type":"user","sessionId":"s"})") + "\n");
  write_file(
      project / id / "subagents/agent-a7699921a03f8b2b1.jsonl",
      std::string(R"({"type":"user","isSidechain":true,"agentId":"a1","sessionId":"s"})") + "\n");
  write_file(project / id / "subagents/agent-a7699921a03f8b2b1.meta.json", "{}");
  set_mtime(project / (id + ".jsonl"), 1000, 0);
  // Later than the session by 1000 seconds: if it were listed, newest_session would return it.
  set_mtime(project / id / "subagents/agent-a7699921a03f8b2b1.jsonl", 2000, 0);
  const auto tools = all_tools();
  const struct {
    std::string id;
    std::string result;
  } cases[] = {
      {id, "0 .claude/projects/-w/" + id + ".jsonl"},
      {"4d00b0d8", "0 .claude/projects/-w/" + id + ".jsonl"},
      {"agent-a7699921a03f8b2b1",
       "error: no session matching 'agent-a7699921a03f8b2b1' in any known tool"},
      {"subagents", "error: no session matching 'subagents' in any known tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(found_by_id(tools, c.id, home), c.result);
  }
  EXPECT_EQ(*newest_session(ClaudeTool()), project / (id + ".jsonl"));
}

// A rollout that ran a sub-agent, as Codex 0.177.4 lays it out (session meta lines shortened):
// the sub-agent's rollout beside its parent's, newest of all, with the parent's session id and
// an id of its own in its name, is part of the parent's thread, not a session.
TEST_F(Resolution, CodexSubAgentRolloutsAreNeitherFoundNorNewest) {
  const fs::path day = home / ".codex/sessions/2027/01/04";
  const std::string parent =
      "rollout-2027-01-04T20-26-03-01a2e261-662d-7d72-89d6-542e91705f21.jsonl";
  const std::string subagent =
      "rollout-2027-01-04T20-26-03-01a2e261-66be-76b2-a556-4b204a967ac7.jsonl";
  write_file(
      day / parent,
      std::string(
          R"({"timestamp":"2027-01-04T20:26:03.707Z","type":"session_meta","payload":{"session_id":"01a2e261-662d-7d72-89d6-542e91705f21","id":"01a2e261-662d-7d72-89d6-542e91705f21","cwd":"/p","source":"exec","thread_source":"user","base_instructions":{"text":"t"}}})") +
          "\n");
  write_file(
      day / subagent,
      std::string(
          R"({"timestamp":"2027-01-04T20:26:03.847Z","type":"session_meta","payload":{"session_id":"01a2e261-662d-7d72-89d6-542e91705f21","id":"01a2e261-66be-76b2-a556-4b204a967ac7","parent_thread_id":"01a2e261-662d-7d72-89d6-542e91705f21","cwd":"/p","source":{"subagent":{"thread_spawn":{"parent_thread_id":"01a2e261-662d-7d72-89d6-542e91705f21","depth":1}}},"thread_source":"subagent","base_instructions":{"text":"t"}}})") +
          "\n" +
          R"({"type":"response_item","payload":{"type":"agent_message","content":[{"type":"input_text","text":"task"}]}})" +
          "\n");
  // A rollout whose head cannot be read is listed, as before: only a file that says it is a
  // sub-agent's is passed over.
  fs::create_symlink(day / "gone", day / "rollout-2027-01-04T20-00-00-dead.jsonl");
  set_mtime(day / parent, 1000, 0);
  set_mtime(day / subagent, 2000, 0);
  const auto tools = all_tools();
  const struct {
    std::string id;
    std::string result;
  } cases[] = {
      {"01a2e261-662d", "1 .codex/sessions/2027/01/04/" + parent},
      {"01a2e261", "1 .codex/sessions/2027/01/04/" + parent},
      {"66be-76b2", "error: no session matching '66be-76b2' in any known tool"},
      {"dead", "1 .codex/sessions/2027/01/04/rollout-2027-01-04T20-00-00-dead.jsonl"},
      {"2027-01-04T20",
       "error: ambiguous id '2027-01-04T20': 2 matches \xE2\x80\x94 pass a full path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(found_by_id(tools, c.id, home), c.result);
  }
  EXPECT_EQ(*newest_session(CodexTool()), day / parent);
  // No session left to offer: the store has none.
  fs::remove(day / parent);
  fs::remove(day / "rollout-2027-01-04T20-00-00-dead.jsonl");
  EXPECT_EQ(newest_session(CodexTool()).error().message,
            "no sessions under " + (home / ".codex/sessions").string());
}

// What makes a rollout a sub-agent's: only its first line that parses, when it is a session
// meta line with such a payload, is read.
TEST_F(Resolution, WhatMakesACodexRolloutASubAgents) {
  const auto meta = [](const std::string& payload) {
    return R"({"type":"session_meta","payload":)" + payload + "}\n";
  };
  const struct {
    const char* name;
    std::string content;
    bool session;
  } cases[] = {
      {"thread source", meta(R"({"thread_source":"subagent","source":"cli"})"), false},
      {"source object", meta(R"({"source":{"subagent":"review"}})"), false},
      {"source object holding more", meta(R"({"source":{"x":1,"subagent":{}}})"), false},
      {"escaped", meta(R"({"thread_source":"sub\u0061gent"})"), false},
      {"after a line that does not parse", "{\"type\"\n" + meta(R"({"source":{"subagent":1}})"),
       false},
      {"a user's thread", meta(R"({"thread_source":"user","source":"exec"})"), true},
      {"source a string", meta(R"({"source":"subagent"})"), true},
      {"other spellings", meta(R"({"thread_source":"Subagent","source":{"Subagent":1}})"), true},
      {"a payload not an object", meta(R"("thread_source subagent")"), true},
      {"not a session meta line",
       R"({"type":"response_item","payload":{"thread_source":"subagent"}})"
       "\n",
       true},
      {"a later session meta line",
       meta(R"({"thread_source":"user"})") + meta(R"({"thread_source":"subagent"})"), true},
      {"a later line after one that is no object",
       "[1]\n" + meta(R"({"thread_source":"subagent"})"), true},
      {"empty", "", true},
      {"not UTF-8", "\xff\n" + meta(R"({"thread_source":"subagent"})"), true},
  };
  const fs::path file = home / ".codex/sessions/rollout-x.jsonl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.content);
    EXPECT_EQ(CodexTool().is_session(file), c.session);
  }
  EXPECT_TRUE(CodexTool().is_session(home / "missing.jsonl"));
  EXPECT_TRUE(ClaudeTool().is_session(file));
}

TEST_F(Resolution, DetectToolLooksAtTheFirstFiveParsedValues) {
  const auto tools = all_tools();
  // A key counts even when its value is null. Where a line marks two tools, as with payload and
  // sessionId together, the earlier in the list wins. Blank and malformed lines use up none of the
  // five values: in the row with "bad", the values are 1, 2, 3, 4 and then the object, which is
  // the fifth and still seen. After 1 to 6 it is the seventh and is not.
  const struct {
    std::string content;
    std::string result;
  } cases[] = {
      {"{\"sessionId\":null}\n", "claude"},
      {"{\"payload\":null}\n", "codex"},
      {"{\"type\":\"tool_result\"}\n", "grok"},
      {"{\"type\":\"user\",\"sessionId\":\"x\"}\n", "claude"},
      {"{\"payload\":1,\"sessionId\":1}\n", "claude"},
      {"{\"type\":\"User\"}\n{\"type\":\"tool\"}\n[\"sessionId\"]\n\"payload\"\n", "none"},
      {"1\n2\n3\n4\n5\n6\n{\"sessionId\":\"s\"}\n", "none"},
      {"1\n\nbad\n2\n3\n4\n{\"sessionId\":\"s\"}\n", "claude"},
      {"\xEF\xBB\xBF{\"sessionId\":\"s\"}\n", "none"},
      {"\n\n", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Each case overwrites the same file, so the path in the expected error stays the same.
    write_file(home / "f.jsonl", c.content);
    Result<std::size_t> index = detect_tool(tools, home / "f.jsonl");
    if (c.result == "none") {
      EXPECT_EQ(index.error().message,
                (home / "f.jsonl").string() + ": not a transcript of any known tool");
    } else {
      // Stops the test before a failed result is dereferenced as an index.
      ASSERT_TRUE(index);
      EXPECT_EQ(tools[*index]->name(), c.result);
    }
  }
}

}  // namespace
}  // namespace driftbox
