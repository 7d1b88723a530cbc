// Whole conversions through the built binary: every direction, and round trips that must keep
// every role and text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/text.h"
#include "json/json.h"
#include "test_support.h"
#include "transcript/text_builder.h"

namespace driftbox::testing {
namespace {

namespace fs = std::filesystem;

const char* const CLAUDE_SESSION =
    R"({"type":"summary","summary":"x","leafUuid":"u0"})"
    "\n"
    R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"Fix the \"build\"\tplease \u00e9 \ud83d\ude00"},"uuid":"u1","timestamp":"2025-06-01T09:00:00.000Z","cwd":"/home/ann/it's my shop","sessionId":"c1"})"
    "\n"
    R"({"parentUuid":"u1","isSidechain":false,"type":"assistant","message":{"role":"assistant","content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"Looking."},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make","b":2.50}}]},"uuid":"u2","timestamp":"2025-06-01T09:00:01.000Z","cwd":"/home/ann/it's my shop","sessionId":"c1"})"
    "\n"
    R"({"parentUuid":"u2","isSidechain":false,"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"ok\nline 2"}]}]},"uuid":"u3","timestamp":"2025-06-01T09:00:02.000Z","cwd":"/home/ann/it's my shop","sessionId":"c1"})"
    "\n"
    R"({"parentUuid":"u3","isSidechain":true,"type":"user","message":{"role":"user","content":"side"},"uuid":"u4","sessionId":"c1"})"
    "\n"
    R"({"parentUuid":"u3","isSidechain":false,"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Done.\nAll green."}]},"uuid":"u5","timestamp":"2025-06-01T09:00:03.000Z","sessionId":"c1"})"
    "\n";

const char* const CODEX_SESSION =
    R"({"timestamp":"2025-06-01T09:00:00.000Z","type":"session_meta","payload":{"id":"x1","session_id":"x1","cwd":"/srv/app","originator":"codex-tui","cli_version":"0.177.3","source":"cli","model_provider":"acme","base_instructions":{"text":"be nice"}}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:01.000Z","type":"response_item","payload":{"type":"message","role":"developer","content":[{"type":"input_text","text":"rules"}]}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:01.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>cwd</environment_context>"}]}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:02.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"List files"}]}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:03.000Z","type":"response_item","payload":{"type":"reasoning","summary":[]}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:04.000Z","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"cmd\":[\"ls\"]}"}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:05.000Z","type":"response_item","payload":{"type":"function_call_output","output":"a.txt\nb.txt"}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:06.000Z","type":"event_msg","payload":{"type":"token_count"}})"
    "\n"
    R"({"timestamp":"2025-06-01T09:00:07.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Two files."}]}})"
    "\n";

const char* const GROK_SESSION =
    R"({"type":"system","content":"You are Grok."})"
    "\n"
    R"({"type":"user","content":[{"type":"text","text":"Check the tests"}]})"
    "\n"
    R"({"type":"assistant","content":"Running them.","tool_calls":[{"id":"c1","name":"bash","arguments":"{\"command\":\"npm test\"}"}]})"
    "\n"
    R"({"type":"tool_result","tool_call_id":"c1","content":"3 passed"})"
    "\n"
    R"({"type":"user","content":[{"type":"text","text":"auto"}],"synthetic_reason":null})"
    "\n"
    R"({"type":"assistant","content":"All pass. \u00e9"})"
    "\n";

class Conversion : public TempHome {
 protected:
  // Puts the three sessions in place and returns each one's path.
  std::map<std::string, fs::path> seed() {
    std::map<std::string, fs::path> paths = {
        {"claude", home / ".claude/projects/-home-ann-it-s-my-shop/c1.jsonl"},
        {"codex", home / ".codex/sessions/2025/06/01/rollout-2025-06-01T09-00-00-x1.jsonl"},
        {"grok", home / ".grok/sessions/%2Fhome%2Fann%2Fshop/g1/chat_history.jsonl"},
    };
    write_file(paths["claude"], CLAUDE_SESSION);
    write_file(paths["codex"], CODEX_SESSION);
    write_file(paths["grok"], GROK_SESSION);
    write_file(home / ".grok/sessions/%2Fhome%2Fann%2Fshop/g1/summary.json",
               R"({"info":{"cwd":"/home/ann/shop","id":"g1"}})");
    return paths;
  }

  // Converts path into target through the binary; returns the written path.
  fs::path convert(const fs::path& path, const std::string& target) {
    RunResult r = run_driftbox({path.string(), target}, home.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = split_lines(r.out);
    EXPECT_EQ(lines.size(), 2u) << r.out;
    if (lines.size() != 2) return {};
    EXPECT_EQ(lines[1].rfind("resume with:  ", 0), 0u) << lines[1];
    return lines[0];
  }
};

TEST_F(Conversion, EveryDirectionKeepsRolesAndTextsAfterTheNotice) {
  const std::map<std::string, fs::path> sources = seed();
  for (const auto& [from, path] : sources) {
    Result<Transcript> original = registered_tool(from).read_transcript(path);
    ASSERT_TRUE(original) << original.error().message;
    ASSERT_FALSE(original->messages.empty());
    for (const std::string to : {"claude", "codex", "grok"}) {
      if (to == from) continue;
      SCOPED_TRACE(from + " -> " + to);
      const fs::path written = convert(path, to);
      Result<Transcript> back = registered_tool(to).read_transcript(written);
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(back->cwd, original->cwd);
      std::vector<Turn> turns = turns_of(*back);
      ASSERT_FALSE(turns.empty());
      EXPECT_EQ(turns[0].role, Role::User);
      EXPECT_EQ(turns[0].text,
                "[driftbox by Corvin-Lade] This conversation was imported from " + from +
                    " session " + original->session_id +
                    ". Tool calls appear flattened as text. Continue where it left off.");
      turns.erase(turns.begin());
      EXPECT_EQ(turns, turns_of(*original));
    }
  }
}

TEST_F(Conversion, RoundTripsKeepEveryTurn) {
  const std::map<std::string, fs::path> sources = seed();
  const std::vector<std::vector<std::string>> chains = {{"claude", "codex", "claude"},
                                                        {"codex", "claude", "codex"},
                                                        {"grok", "claude", "grok"},
                                                        {"grok", "codex", "grok"}};
  for (const auto& chain : chains) {
    SCOPED_TRACE(chain[0] + " -> " + chain[1] + " -> " + chain[2]);
    Result<Transcript> original = registered_tool(chain[0]).read_transcript(sources.at(chain[0]));
    ASSERT_TRUE(original);
    const fs::path middle = convert(sources.at(chain[0]), chain[1]);
    const fs::path last = convert(middle, chain[2]);
    Result<Transcript> back = registered_tool(chain[2]).read_transcript(last);
    ASSERT_TRUE(back) << back.error().message;
    std::vector<Turn> turns = turns_of(*back);
    ASSERT_GE(turns.size(), 2u);
    turns.erase(turns.begin(), turns.begin() + 2);  // the two import notices
    EXPECT_EQ(turns, turns_of(*original));
    EXPECT_EQ(back->cwd, original->cwd);
  }
}

TEST_F(Conversion, NewestOfAToolAndTheExistingSessionsStayUntouched) {
  const std::map<std::string, fs::path> sources = seed();
  std::map<fs::path, std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_regular_file()) before[entry.path()] = read_file(entry.path());
  }
  RunResult r = run_driftbox({"claude", "grok"}, home.string());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [path, content] : before) EXPECT_EQ(read_file(path), content) << path;
  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const fs::path written = lines[0];
  const std::string id = written.parent_path().filename().string();
  EXPECT_EQ(written.parent_path().parent_path(),
            home / ".grok/sessions/%2Fhome%2Fann%2Fit%27s%20my%20shop");
  EXPECT_EQ(lines[1], "resume with:  cd '/home/ann/it'\\''s my shop' && grok --resume " + id);
}

// A session that ran a subagent, laid out as Claude Code does it: the subagent's transcript,
// newest of all and all side-chain lines, is part of the session. The session's id and the
// tool's name reach the session; the transcript itself only by its path.
TEST_F(Conversion, SubagentTranscriptsAreReachedOnlyByTheirPath) {
  const std::string id = "4d00b0d8-4395-4544-952d-f55b1f7d581b";
  const fs::path project = home / ".claude/projects/-home-ann-it-s-my-shop";
  const fs::path session = project / (id + ".jsonl");
  const fs::path subagent = project / id / "subagents/agent-x.jsonl";
  write_file(session, CLAUDE_SESSION);
  write_file(
      subagent,
      R"({"parentUuid":null,"isSidechain":true,"agentId":"x","type":"user","message":{"role":"user","content":"Look around"},"uuid":"a1","cwd":"/home/ann/it's my shop","sessionId":")" +
          id + R"("})" + "\n" +
          R"({"parentUuid":"a1","isSidechain":true,"agentId":"x","type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"Found it."}]},"uuid":"a2","cwd":"/home/ann/it's my shop","sessionId":")" +
          id + R"("})" + "\n");
  write_file(project / id / "subagents/agent-x.meta.json", R"({"agentType":"general-purpose"})");
  const fs::file_time_type now = fs::file_time_type::clock::now();
  fs::last_write_time(session, now - std::chrono::hours(1));
  fs::last_write_time(subagent, now);

  Result<Transcript> original = registered_tool("claude").read_transcript(session);
  ASSERT_TRUE(original) << original.error().message;
  for (const std::string& source : {std::string("claude"), id}) {
    SCOPED_TRACE(source);
    Result<Transcript> back = registered_tool("codex").read_transcript(convert(source, "codex"));
    ASSERT_TRUE(back) << back.error().message;
    std::vector<Turn> turns = turns_of(*back, 1);
    EXPECT_EQ(turns, turns_of(*original));
  }
  // Named by its path, the subagent's transcript converts as any file would: its side-chain
  // lines are skipped, leaving the import notice.
  Result<Transcript> side = registered_tool("codex").read_transcript(convert(subagent, "codex"));
  ASSERT_TRUE(side) << side.error().message;
  EXPECT_EQ(side->messages.size(), 1u);
}

// A rollout that ran a sub-agent, laid out as Codex 0.177.4 does it (lines shortened): the
// sub-agent's rollout, newest of all and last in path order, is part of its parent's thread. The
// parent's id and the tool's name reach the parent, whose port holds the sub-agent's answer; the
// sub-agent's rollout is reached only by its path, and is no template for a new rollout.
TEST_F(Conversion, CodexSubAgentRolloutsAreReachedOnlyByTheirPath) {
  const std::string parent_id = "01a2e261-662d-7d72-89d6-542e91705f21";
  const std::string subagent_id = "01a2e261-66be-76b2-a556-4b204a967ac7";
  const fs::path day = home / ".codex/sessions/2027/01/04";
  const fs::path parent = day / ("rollout-2027-01-04T20-26-03-" + parent_id + ".jsonl");
  const fs::path subagent = day / ("rollout-2027-01-04T20-26-03-" + subagent_id + ".jsonl");
  write_file(
      parent,
      R"({"timestamp":"2027-01-04T20:26:03.707Z","ordinal":0,"type":"session_meta","payload":{"session_id":"01a2e261-662d-7d72-89d6-542e91705f21","id":"01a2e261-662d-7d72-89d6-542e91705f21","cwd":"/home/dev/proj","originator":"codex_exec","cli_version":"0.177.4","source":"exec","thread_source":"user","model_provider":"mock","base_instructions":{"text":"You are Codex."}}})"
      "\n"
      R"({"timestamp":"2027-01-04T20:26:03.791Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Please spawn a sub-agent to count the files."}]}})"
      "\n"
      R"({"timestamp":"2027-01-04T20:26:03.830Z","type":"response_item","payload":{"type":"function_call","name":"spawn_agent","namespace":"collaboration","arguments":"{\"task_name\": \"count_files\"}","call_id":"c1"}})"
      "\n"
      R"({"timestamp":"2027-01-04T20:26:04.206Z","type":"response_item","payload":{"type":"agent_message","author":"/root/count_files","recipient":"/root","content":[{"type":"input_text","text":"Message Type: FINAL_ANSWER\nPayload:\n3 files."}]}})"
      "\n"
      R"({"timestamp":"2027-01-04T20:26:04.210Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"The subagent reports 3 files."}]}})"
      "\n");
  write_file(
      subagent,
      R"({"timestamp":"2027-01-04T20:26:03.847Z","ordinal":0,"type":"session_meta","payload":{"session_id":"01a2e261-662d-7d72-89d6-542e91705f21","id":"01a2e261-66be-76b2-a556-4b204a967ac7","parent_thread_id":"01a2e261-662d-7d72-89d6-542e91705f21","cwd":"/home/dev/proj","originator":"codex_exec","cli_version":"0.177.4","source":{"subagent":{"thread_spawn":{"parent_thread_id":"01a2e261-662d-7d72-89d6-542e91705f21","depth":1,"agent_path":"/root/count_files"}}},"thread_source":"subagent","model_provider":"mock","base_instructions":{"text":"You are Codex."}}})"
      "\n"
      R"({"timestamp":"2027-01-04T20:26:03.875Z","type":"response_item","payload":{"type":"agent_message","author":"/root","recipient":"/root/count_files","content":[{"type":"input_text","text":"Message Type: NEW_TASK\nPayload:\n"},{"type":"encrypted_content","encrypted_content":"Count the files."}]}})"
      "\n"
      R"({"timestamp":"2027-01-04T20:26:04.100Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"3 files."}]}})"
      "\n");
  const fs::file_time_type now = fs::file_time_type::clock::now();
  fs::last_write_time(parent, now - std::chrono::hours(1));
  fs::last_write_time(subagent, now);

  const std::vector<Turn> parent_turns = {
      {Role::User, "Please spawn a sub-agent to count the files."},
      {Role::Assistant, "[tool call: spawn_agent]\n{\"task_name\": \"count_files\"}"},
      {Role::User, "[tool result]\nMessage Type: FINAL_ANSWER\nPayload:\n3 files."},
      {Role::Assistant, "The subagent reports 3 files."}};
  for (const std::string& source : {std::string("codex"), parent_id, std::string("01a2e261")}) {
    SCOPED_TRACE(source);
    Result<Transcript> back = registered_tool("claude").read_transcript(convert(source, "claude"));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(turns_of(*back, 1), parent_turns);
  }
  RunResult by_id = run_driftbox({subagent_id, "claude"}, home.string());
  EXPECT_EQ(by_id.status, 1);
  EXPECT_EQ(by_id.err, "error: no session matching '" + subagent_id + "' in any known tool\n");
  // Named by its path, the sub-agent's rollout converts as any file would.
  Result<Transcript> side = registered_tool("claude").read_transcript(convert(subagent, "claude"));
  ASSERT_TRUE(side) << side.error().message;
  EXPECT_EQ(turns_of(*side, 1),
            (std::vector<Turn>{{Role::User, "[tool result]\nMessage Type: NEW_TASK\nPayload:\n"},
                               {Role::Assistant, "3 files."}}));

  // Into Codex, the parent's settings are taken, not the sub-agent's.
  write_file(home / ".claude/projects/-w/c1.jsonl", CLAUDE_SESSION);
  const fs::path written = convert(home / ".claude/projects/-w/c1.jsonl", "codex");
  json::Value meta;
  ASSERT_TRUE(json::Parser{}.parse(split_lines(read_file(written)).at(0), meta));
  const json::Value* payload = meta.find("payload");
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(compact_json(*payload->find("source")), "\"exec\"");
  EXPECT_EQ(compact_json(*payload->find("thread_source")), "\"user\"");
}

TEST_F(Conversion, WrittenSessionsAreFoundById) {
  const std::map<std::string, fs::path> sources = seed();
  const fs::path written = convert(sources.at("codex"), "claude");
  const std::string id = written.stem().string();
  RunResult again = run_driftbox({id, "grok"}, home.string());
  EXPECT_EQ(again.status, 0) << again.err;
}

// A giant typed prompt goes through a whole conversion byte for byte: the written line's text
// member holds the written form of what was typed, the very bytes of a source that wrote it so.
TEST_F(Conversion, AGiantTypedPromptIsWrittenAsItWasRead) {
  const std::string prompt = giant_prompt(IN_PLACE_FROM + 1000, "line ");
  const fs::path claude = home / ".claude/projects/-w/giant.jsonl";
  const fs::path codex = home / ".codex/sessions/2025/06/01/rollout-2025-06-01T09-00-00-g1.jsonl";
  for (const Escaping how : {Escaping::compact, Escaping::needless}) {
    SCOPED_TRACE(how == Escaping::compact ? "compact" : "needless");
    const std::string source = quoted(prompt, how);
    write_file(claude,
               R"({"type":"user","sessionId":"c1","cwd":"/w","message":{"role":"user","content":)" +
                   source + "}}\n" + R"({"type":"assistant","message":{"content":"ok"}})" + "\n");
    write_file(codex,
               std::string(R"({"type":"session_meta","payload":{"cwd":"/w","session_id":"g1"}})") +
                   "\n" +
                   R"({"type":"response_item","payload":{"type":"message","role":"user",)"
                   R"("content":[{"type":"input_text","text":)" +
                   source + "}]}}\n");
    const std::string want = quoted(prompt, Escaping::compact);
    ASSERT_EQ(source == want, how == Escaping::compact);
    const struct {
      fs::path from;
      std::string to;
      std::string member;  // what stands before the text in the written line
    } conversions[] = {
        {claude, "codex", R"("content":[{"text":)"},
        {codex, "claude", R"("content":)"},
    };
    for (const auto& c : conversions) {
      SCOPED_TRACE(c.to);
      const fs::path written_path = convert(c.from, c.to);
      const std::vector<std::string> lines = split_lines(read_file(written_path));
      std::size_t holding = 0;
      for (const std::string& line : lines) {
        const std::size_t at = line.find(c.member + want);
        if (at == std::string::npos) continue;
        ++holding;
        // The member is the text, whole: the value ends right after it.
        const std::size_t end = at + c.member.size() + want.size();
        ASSERT_LT(end, line.size());
        EXPECT_TRUE(line[end] == ',' || line[end] == '}') << line.substr(end, 20);
      }
      EXPECT_EQ(holding, 1u);
      Result<Transcript> back = registered_tool(c.to).read_transcript(written_path);
      ASSERT_TRUE(back) << back.error().message;
      bool found = false;
      for (const Message& m : back->messages) found = found || plain_text(m.text) == prompt;
      EXPECT_TRUE(found);
    }
  }
}

// A port read back gives the turns it was written from, however its lines are read: a rollout's
// message events and a Grok session's updates hold every text a second time, short, walked (a
// kilobyte and more) and scanned quickly (QUICK_PARSE_FROM and more), and the readers take each
// once.
TEST_F(Conversion, PortsReadBackOnEitherParse) {
  std::string walked;
  while (walked.size() < 3000) walked += "quote \" tab \t \u00e9 slash / ";
  const std::string scanned = giant_prompt(json::QUICK_PARSE_FROM + 1000, "row ");
  const fs::path source = home / "src/long.jsonl";
  std::string session;
  for (const std::string& text : {std::string("short"), walked, scanned}) {
    session += R"({"type":"user","sessionId":"c1","cwd":"/w","message":{"content":)" +
               quoted(text, Escaping::compact) + "}}\n";
    session +=
        R"({"type":"assistant","sessionId":"c1","message":{"content":[{"type":"text","text":)" +
        quoted(text, Escaping::compact) + "}]}}\n";
  }
  write_file(source, session);
  Result<Transcript> original = registered_tool("claude").read_transcript(source);
  ASSERT_TRUE(original) << original.error().message;
  ASSERT_EQ(original->messages.size(), 6u);
  for (const std::string to : {"codex", "grok"}) {
    SCOPED_TRACE(to);
    const fs::path written = convert(source, to);
    for (const json::Parsing how :
         {json::Parsing::full, json::Parsing::quick, json::Parsing::by_length}) {
      const json::ParsingScope scope(how);
      Result<Transcript> back = registered_tool(to).read_transcript(written);
      ASSERT_TRUE(back) << back.error().message;
      EXPECT_EQ(turns_of(*back, 1), turns_of(*original));
    }
  }
}

// The readers see the same on either parse: every line scanned quickly, every line parsed fully,
// and as they read by default (long lines quickly), here with a Claude Code tool result and a
// Codex output far over the tool-text limit, dense with escapes, and a message with 200,000
// tiny values in a member no reader reads; and so again when the quick parse has room for only
// a few values, or for fewer than that line holds, and the full parse reads the lines it cannot
// hold.
TEST_F(Conversion, ReadersGiveTheSameOnEitherParse) {
  std::map<std::string, fs::path> paths = seed();
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "line \"" + std::to_string(i) + "\"\t\u00e9\\n\n";
  std::string tiny = "[";
  for (int i = 0; i < 200000; ++i) tiny += std::to_string(i % 10) + (i % 7 == 0 ? ",[]," : ",");
  tiny += "0]";
  write_file(
      paths["claude"],
      CLAUDE_SESSION +
          (R"({"type":"user","isSidechain":false,"message":{"content":[{"type":"tool_result","content":")" +
           big + R"("}]},"timestamp":"t","sessionId":"c1"})" + "\n") +
          R"({"type":"user","isSidechain":false,"samples":)" + tiny +
          R"(,"message":{"role":"user","content":"after the samples"},"timestamp":"t","sessionId":"c1"})" +
          "\n");
  write_file(paths["codex"],
             CODEX_SESSION +
                 (R"({"type":"response_item","payload":{"type":"function_call_output","output":")" +
                  big + R"("}})" + "\n") +
                 R"({"type":"response_item","payload":{"type":"message","role":"user","samples":)" +
                 tiny +
                 R"(,"content":[{"type":"input_text","text":"after the samples"}]}})"
                 "\n");
  ASSERT_GE(big.size(), json::QUICK_PARSE_FROM);
  ASSERT_GE(tiny.size(), json::QUICK_PARSE_FROM);
  const fs::path examples = source_dir() / "examples";
  const std::pair<std::string, fs::path> files[] = {
      {"claude", paths["claude"]},
      {"codex", paths["codex"]},
      {"grok", paths["grok"]},
      {"claude",
       examples /
           "claude/.claude/projects/-home-ann-shop/3f0c5b1e-7d2a-4c1b-9e3f-2a6b8c9d0e1f.jsonl"},
      {"codex",
       examples /
           "codex/.codex/sessions/2025/06/01/rollout-2025-06-01T09-00-00-0197a0b2-5c3d-7e4f-8a9b-0c1d2e3f4a5b.jsonl"},
      {"grok",
       examples /
           "grok/.grok/sessions/%2Fhome%2Fann%2Fshop/5b2d9c1e-4a3f-4e2b-9c8d-7e6f5a4b3c2d/chat_history.jsonl"},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(file.string());
    const Tool& tool = registered_tool(name);
    // A named copy: clang before 16 cannot capture a structured binding in a lambda.
    const fs::path& path = file;
    const auto read = [&](json::Parsing how) {
      const json::ParsingScope scope(how);
      Result<Transcript> transcript = tool.read_transcript(path);
      EXPECT_TRUE(transcript) << transcript.error().message;
      return transcript ? turns_of(*transcript) : std::vector<Turn>{};
    };
    const std::vector<Turn> full = read(json::Parsing::full);
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(read(json::Parsing::quick), full);
    EXPECT_EQ(read(json::Parsing::by_length), full);
    for (const std::size_t max_values : {1, 20, 100000}) {
      SCOPED_TRACE(max_values);
      const json::QuickScanLimit limit(max_values);
      EXPECT_EQ(read(json::Parsing::quick), full);
      EXPECT_EQ(read(json::Parsing::by_length), full);
    }
  }
  // The message of the line of tiny values is among what they read.
  const Result<Transcript> claude = registered_tool("claude").read_transcript(paths["claude"]);
  ASSERT_TRUE(claude);
  EXPECT_EQ(turns_of(*claude).back(), (Turn{Role::User, "after the samples"}));
}

// What a reader hands on while it reads: the turns, and the head as it stood at each hand-over.
class Recorder final : public TranscriptSink {
 public:
  void take(Transcript& transcript) override {
    heads.emplace_back(transcript.cwd, transcript.session_id);
    for (Turn& turn : turns_of(transcript)) turns.push_back(std::move(turn));
    transcript.drop_messages();
  }
  std::vector<Turn> turns;
  std::vector<std::pair<std::string, std::string>> heads;  // cwd and session_id
};

// A reader hands on, in order, exactly the turns it would keep, and only once the working
// directory and the identifier are final: a Claude Code session names its working directory on
// a late line, a rollout may put its session meta line after items it counts. What is left
// over is returned.
TEST_F(Conversion, ReadersHandOnTheTurnsTheyWouldKeep) {
  std::map<std::string, fs::path> paths = seed();
  // More turns than a batch holds, and more text.
  const std::string words = " words" + std::string(300, '.');
  std::string claude = CLAUDE_SESSION;
  std::string codex;
  std::string grok = GROK_SESSION;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    const char* role = i % 2 == 0 ? "user" : "assistant";
    claude += std::string(R"({"type":")") + role + R"(","sessionId":"c1","message":{"content":")" +
              n + words + "\"}}\n";
    codex += std::string(R"({"type":"response_item","payload":{"type":"message","role":")") + role +
             R"(","content":[{"type":"input_text","text":")" + n + words + "\"}]}}\n";
    grok += std::string(R"({"type":"assistant","content":")") + n + words + "\"}\n";
  }
  const fs::path late_cwd = home / "late/c2.jsonl";
  write_file(late_cwd, std::string(claude).erase(0, std::string(CLAUDE_SESSION).size()) +
                           R"({"type":"x","cwd":"/late"})" + "\n" + claude);
  const fs::path late_meta = home / "late/rollout-late.jsonl";
  write_file(late_meta, codex + CODEX_SESSION + codex);
  write_file(paths["claude"], claude);
  write_file(paths["codex"], std::string(CODEX_SESSION) + codex);
  write_file(paths["grok"], grok);
  const std::pair<std::string, fs::path> files[] = {
      {"claude", paths["claude"]}, {"codex", paths["codex"]}, {"grok", paths["grok"]},
      {"claude", late_cwd},        {"codex", late_meta},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(file.string());
    const Tool& tool = registered_tool(name);
    const Result<Transcript> whole = tool.read_transcript(file);
    ASSERT_TRUE(whole) << whole.error().message;
    Recorder recorder;
    Result<Transcript> rest = tool.read_transcript(file, &recorder);
    ASSERT_TRUE(rest) << rest.error().message;
    EXPECT_GE(recorder.heads.size(), 3u);
    for (const auto& head : recorder.heads) {
      EXPECT_EQ(head, std::make_pair(whole->cwd, whole->session_id));
    }
    std::vector<Turn> turns = std::move(recorder.turns);
    for (Turn& turn : turns_of(*rest)) turns.push_back(std::move(turn));
    EXPECT_EQ(turns, turns_of(*whole));
    EXPECT_EQ(rest->cwd, whole->cwd);
    EXPECT_EQ(rest->session_id, whole->session_id);
  }
}

}  // namespace
}  // namespace driftbox::testing
