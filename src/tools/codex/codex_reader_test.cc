// Tests of reading Codex rollouts into transcripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "test_support.h"
#include "tools/codex/codex_tool.h"
#include "transcript/text_builder.h"
#include "transcript/tool_text.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

/// A message as one comparable line: role, timestamp and text.
std::string describe(Role role, const std::string& timestamp, const std::string& text) {
  // The brackets are printed even when the timestamp is empty, so a turn without a time reads
  // "user [] a". Any role other than Role::User prints as "assistant".
  return std::string(role == Role::User ? "user" : "assistant") + " [" + timestamp + "] " + text;
}

// Turns a transcript's messages into lines that the tests can compare with what user() and
// assistant() build. The stored texts and timestamps are in written form, with their escapes still
// in place, so both go through plain_text first and the expected values can be given as ordinary
// characters.
std::vector<std::string> describe_all(const Messages& messages) {
  std::vector<std::string> out;
  for (const Message& m : messages) {
    out.push_back(describe(m.role, plain_text(m.timestamp), plain_text(m.text)));
  }
  return out;
}

// The default empty timestamp matches what the reader stores for a line whose "timestamp" is
// absent or not a string.
std::string user(const std::string& text, const std::string& timestamp = "") {
  return describe(Role::User, timestamp, text);
}
std::string assistant(const std::string& text, const std::string& timestamp = "") {
  return describe(Role::Assistant, timestamp, text);
}

/// A response item line around a payload's JSON text.
std::string item(const std::string& payload) {
  // The payload is pasted in as it is, so a case can pass any JSON value, and a payload with a
  // brace too few breaks the whole line. The newline at the end lets items be joined with plain
  // "+". There is no "timestamp" key; cases that need one spell out the full line.
  return R"({"type":"response_item","payload":)" + payload + "}\n";
}

// A read without a session meta line ends in an error, so the cases that look at messages put this
// line in front. Its cwd "/w" and session id "s" are what the tests expect back when the first
// meta line is this one.
const std::string META = R"({"type":"session_meta","payload":{"cwd":"/w","session_id":"s"}})"
                         "\n";

/// Response item lines (read after META) and the messages they give.
struct ItemCase {
  // Shown by SCOPED_TRACE when a check fails, since the rows of one table share the same source
  // line.
  const char* name;
  std::string lines;
  // In file order, one entry per message the reader keeps. A line that must be dropped has no
  // entry here, and the comparison of the whole list is what proves that it was dropped.
  std::vector<std::string> messages;
};

// Gives the tests a rollout file under the temporary home. The reads of one test share a single
// file name, so a test that reads twice replaces the file's content in between.
class CodexReaderTest : public testing::TempHome {
 protected:
  Result<Transcript> read(const std::string& content) {
    // The name has no bearing on the result: the session id comes from the meta line's
    // "session_id", not from the path.
    const fs::path path = home / "rollout-test.jsonl";
    write_file(path, content);
    return CodexTool{}.read_transcript(path);
  }

  // Runs each row as a rollout of its own, with META in front, and compares its messages alone;
  // cwd and session id are left to SessionMetaLine. A wrong list lets the next row run, but a
  // failed read leaves this function at once, because ASSERT_TRUE returns from it, and the rows
  // after it are not tried.
  void expect_items(const std::vector<ItemCase>& cases) {
    for (const ItemCase& c : cases) {
      SCOPED_TRACE(c.name);
      Result<Transcript> t = read(META + c.lines);
      // Has to come before t is dereferenced, as a failed read holds no transcript. The error's
      // text is evaluated only when the check fails, so a good result is never asked for its
      // error.
      ASSERT_TRUE(t.has_value()) << t.error().message;
      EXPECT_EQ(describe_all(t->messages), c.messages);
    }
  }
};

// One rollout that takes the main paths together: eight lines go in and three messages come out.
// The environment preamble, the reasoning item, the developer message and the event line each give
// nothing.
TEST_F(CodexReaderTest, WorkedExample) {
  // Inside the raw strings "\n" is a JSON escape, a backslash and a letter, and belongs to the
  // text. The ordinary "\n" literals between them are the real line ends, so each JSON object must
  // be followed by one.
  const std::string content =
      R"({"type":"session_meta","payload":{"cwd":"/srv/app","session_id":"abc"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>\n  <cwd>/srv/app</cwd>\n</environment_context>"}]}})"
      "\n"
      R"({"type":"response_item","timestamp":"2025-06-01T09:00:02.000Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"List files"},{"type":"input_image","image_url":"data:x"}]}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"reasoning","summary":[{"text":"thinking"}],"content":"secret"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"shell_call","name":"shell","arguments":"ls"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"shell_call_output","output":"a.txt"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"developer","content":"rules"}})"
      "\n"
      R"({"type":"event_msg","payload":{"type":"message","role":"user","content":"echo"}})"
      "\n";
  Result<Transcript> t = read(content);
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->session_id, "abc");
  EXPECT_EQ(t->cwd, "/srv/app");
  EXPECT_EQ(t->source_tool, "codex");
  // The image element has no "text", so it adds neither text nor a newline and the first turn
  // stays "List files". The call is titled "shell" from its "name", not "shell_call" from its
  // type. The event line's payload would be a good user message, but its line type is not
  // "response_item".
  EXPECT_EQ(describe_all(t->messages),
            (std::vector<std::string>{user("List files", "2025-06-01T09:00:02.000Z"),
                                      assistant("[tool call: shell]\nls"),
                                      user("[tool result]\na.txt")}));
}

// A whole rollout, meta line included, with everything expected of its transcript. Unlike
// ItemCase, nothing is put in front of the content, so a row decides itself where its meta line
// stands or what is wrong with it.
struct SessionCase {
  const char* name;
  std::string content;
  // "?" when the meta payload has no string "session_id".
  std::string session_id;
  // "." when the meta payload has no string "cwd"; an empty string is a string and stays empty.
  std::string cwd;
  std::vector<std::string> messages;
};

// The first meta line settles the session before its payload is looked at. With "payload":[]
// followed by META, the reader marks the session as found, falls back to "?" and ".", and then
// ignores META although its values are usable. A payload that is a string holding JSON text is not
// parsed a second time, so it gives the same fallbacks.
TEST_F(CodexReaderTest, SessionMetaLine) {
  // Placed after the meta lines in one row and before META in another: the reader makes one pass
  // and keeps response items wherever the meta line stands.
  const std::string hello = item(R"({"type":"message","role":"user","content":"hello"})");
  const std::vector<SessionCase> cases = {
      {"id is not a session id",
       R"({"type":"session_meta","payload":{"id":"x","cwd":"/w"}})"
       "\n",
       "?",
       "/w",
       {}},
      {"empty cwd is kept",
       R"({"type":"session_meta","payload":{"cwd":"","session_id":"s"}})"
       "\n",
       "s",
       "",
       {}},
      {"wrongly typed cwd and session id",
       R"({"type":"session_meta","payload":{"cwd":5,"session_id":null}})"
       "\n",
       "?",
       ".",
       {}},
      {"payload not an object",
       R"({"type":"session_meta","payload":"{\"cwd\":\"/w\"}"})"
       "\n",
       "?",
       ".",
       {}},
      {"no payload",
       R"({"type":"session_meta"})"
       "\n",
       "?",
       ".",
       {}},
      {"only the first meta line counts",
       META +
           R"({"type":"session_meta","payload":{"cwd":"/other","session_id":"t"}})"
           "\n" +
           hello,
       "s",
       "/w",
       {user("hello")}},
      {"a meta line without a usable payload still comes first",
       R"({"type":"session_meta","payload":[]})"
       "\n" +
           META,
       "?",
       ".",
       {}},
      {"items before the meta line are read",
       hello + META + item(R"({"type":"message","role":"assistant","content":"hi"})"),
       "s",
       "/w",
       {user("hello"), assistant("hi")}},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Transcript> t = read(c.content);
    ASSERT_TRUE(t.has_value()) << t.error().message;
    EXPECT_EQ(t->session_id, c.session_id);
    EXPECT_EQ(t->cwd, c.cwd);
    EXPECT_EQ(describe_all(t->messages), c.messages);
  }
}

// Roles are compared exactly: "assistant" gives an assistant turn, "developer" and "system" give
// none, and any other string, even "" or "User", gives a user turn. A role that is absent or a
// number drops the item. The preamble rule looks at the start of the joined text whatever the
// role, so "<environment_context>" and "real question" in two elements are dropped together, while
// one leading space keeps the message.
TEST_F(CodexReaderTest, MessageItems) {
  // Blankness covers Unicode spaces such as U+00A0, U+3000 and U+2028, not just ASCII ones. In the
  // last blank-text row the elements are "", {"x":1}, "a", a bare string and "b": an empty text
  // still counts as a piece, while the element without a text and the bare string do not, which
  // gives "\na\nb". A timestamp is taken from any string, so "yesterday" passes and the number
  // 1717232400 leaves it empty.
  const std::vector<ItemCase> cases = {
      {"roles",
       item(R"({"type":"message","role":"tool","content":"a"})") +
           item(R"({"type":"message","role":"","content":"b"})") +
           item(R"({"type":"message","role":"User","content":"c"})") +
           item(R"({"type":"message","role":"assistant","content":"d"})") +
           item(R"({"type":"message","content":"missing role"})") +
           item(R"({"type":"message","role":7,"content":"numeric role"})") +
           item(R"({"type":"message","role":"developer","content":"dev"})") +
           item(R"({"type":"message","role":"system","content":"sys"})"),
       {user("a"), user("b"), user("c"), assistant("d")}},
      {"environment context",
       item(R"({"type":"message","role":"user","content":"<environment_context>"})") +
           item(
               R"({"type":"message","role":"assistant","content":[{"text":"<environment_context> x"}]})") +
           item(
               R"({"type":"message","role":"user","content":[{"text":"<environment_context>"},{"text":"real question"}]})") +
           item(R"({"type":"message","role":"user","content":" <environment_context>"})") +
           item(R"({"type":"message","role":"user","content":"see\n<environment_context>"})") +
           item(R"({"type":"message","role":"user","content":"<environment_contex>"})"),
       {user(" <environment_context>"), user("see\n<environment_context>"),
        user("<environment_contex>")}},
      {"blank and empty texts are dropped, others kept untrimmed",
       item(
           R"({"type":"message","role":"user","content":[{"type":"input_image","image_url":"x"}]})") +
           item(R"({"type":"message","role":"user","content":"  \n\t "})") +
           item(R"({"type":"message","role":"user","content":"\u00a0\u3000\u2028"})") +
           item(R"({"type":"message","role":"user"})") +
           item(R"({"type":"message","role":"user","content":{"text":"object"}})") +
           item(R"({"type":"message","role":"user","content":42})") +
           item(R"({"type":"message","role":"user","content":[{"text":" "},{"text":""}]})") +
           item(R"({"type":"message","role":"user","content":" hi \n"})") +
           item(
               R"({"type":"message","role":"assistant","content":[{"text":""},{"x":1},{"text":"a"},"s",{"text":"b"}]})"),
       {user(" hi \n"), assistant("\na\nb")}},
      {"timestamps are copied as text",
       R"({"type":"response_item","timestamp":"yesterday","payload":{"type":"message","role":"user","content":"a"}})"
       "\n"
       R"({"type":"response_item","timestamp":1717232400,"payload":{"type":"message","role":"user","content":"b"}})"
       "\n"
       R"({"timestamp":"","type":"response_item","payload":{"type":"message","role":"user","content":"c"}})"
       "\n",
       {user("a", "yesterday"), user("b"), user("c")}},
  };
  expect_items(cases);
}

// A call is titled by its "name" when that is a string, otherwise by its item type, so "name":7
// gives "shell_call". What decides between "input" and "arguments" is whether the key is present:
// "input":null prints "null" and "arguments" is not consulted. Without either key the title line
// stands alone, and it is still a turn because the title is not blank.
TEST_F(CodexReaderTest, ToolItems) {
  // Inputs that are not strings come out as compact JSON with sorted keys, so
  // {"b":[1,true],"a":2.50} becomes {"a":2.5,"b":[1,true]}. An output that is an object, null, a
  // number or absent leaves the bare "[tool result]" line. Type endings are matched exactly:
  // "_call" alone is enough, while "call" lacks the underscore and "shell_CALL" has the wrong
  // case, so those two give nothing.
  const std::vector<ItemCase> cases = {
      {"call with name and string arguments",
       item(R"({"type":"function_call","name":"exec","arguments":"{\"cmd\": [\"ls\"]}"})"),
       {assistant("[tool call: exec]\n{\"cmd\": [\"ls\"]}")}},
      {"call without name or input",
       item(R"({"type":"shell_call"})") + item(R"({"type":"shell_call","name":7,"arguments":"x"})"),
       {assistant("[tool call: shell_call]\n"), assistant("[tool call: shell_call]\nx")}},
      {"input wins over arguments whatever its value",
       item(R"({"type":"c_call","name":"n","input":null,"arguments":"x"})") +
           item(R"({"type":"c_call","name":"n","arguments":"x","input":""})") +
           item(R"({"type":"c_call","name":"n","input":{"b":[1,true],"a":2.50}})") +
           item(R"({"type":"c_call","name":"n","input":7})") +
           item(R"({"type":"c_call","name":"n","arguments":{"z":"\u0001","a":null}})"),
       {assistant("[tool call: n]\nnull"), assistant("[tool call: n]\n"),
        assistant("[tool call: n]\n{\"a\":2.5,\"b\":[1,true]}"), assistant("[tool call: n]\n7"),
        assistant("[tool call: n]\n{\"a\":null,\"z\":\"\\u0001\"}")}},
      {"tool outputs",
       item(R"({"type":"shell_call_output","output":"done\n"})") +
           item(
               R"({"type":"shell_call_output","output":[{"text":"a"},{"image":1},{"text":"b"}]})") +
           item(R"({"type":"shell_call_output","output":{"text":"object"}})") +
           item(R"({"type":"shell_call_output","output":null})") +
           item(R"({"type":"shell_call_output"})") +
           item(R"({"type":"shell_call_output","output":3})"),
       {user("[tool result]\ndone\n"), user("[tool result]\na\nb"), user("[tool result]\n"),
        user("[tool result]\n"), user("[tool result]\n"), user("[tool result]\n")}},
      {"item types by their endings",
       item(R"({"type":"_call"})") + item(R"({"type":"_call_output","output":"o"})") +
           item(R"({"type":"x_call_output","name":"n","input":"i","output":"o"})") +
           item(R"({"type":"reasoning","content":"r","role":"user"})") +
           item(R"({"type":"summary","content":"s","role":"user"})") +
           item(R"({"type":"call","name":"n"})") +
           item(R"({"type":"message_x","role":"user","content":"m"})") +
           item(R"({"type":"shell_CALL","name":"n"})") +
           item(R"({"type":"Message","role":"user","content":"m"})"),
       {assistant("[tool call: _call]\n"), user("[tool result]\no"), user("[tool result]\no")}},
  };
  expect_items(cases);
}

// Lines of rollouts written by Codex 0.177.4 (shortened): a parent that ran a sub-agent, the
// sub-agent's own rollout, a web search and a tool search.
TEST_F(CodexReaderTest, WhatTheParentHeardFromASubAgentOrSearched) {
  // Content parts without a "text" are skipped with their newline. A task text ending in
  // "Payload:\n" is therefore joined to "end" by one more newline, which shows as an empty line.
  // The search action prints "query" before "type" because compact JSON sorts its keys. A present
  // "input", even null, keeps the action from being used. "tool_search_output" does not end in
  // "_call_output", so the two lines of the last row give one message.
  const std::vector<ItemCase> cases = {
      {"the sub-agent's answer, as the parent heard it",
       R"({"timestamp":"2027-01-04T20:26:03.830Z","ordinal":15,"type":"response_item","payload":{"type":"function_call","status":"completed","id":"fc_mock0026212f5062","name":"spawn_agent","namespace":"collaboration","arguments":"{\"task_name\": \"count_files\", \"fork_turns\": \"none\"}","call_id":"call_mock00273138ab95"}})"
       "\n"
       R"({"timestamp":"2027-01-04T20:26:04.206Z","ordinal":28,"type":"response_item","payload":{"type":"agent_message","id":"amsg_01a2e261-682b-7fe2-ac51-5d18fa7678af","author":"/root/count_files","recipient":"/root","content":[{"type":"input_text","text":"Message Type: FINAL_ANSWER\nTask name: /root\nPayload:\nDone — \"héllo, wörld\"."}],"internal_chat_message_metadata_passthrough":{"turn_id":"01a2e261-6636-7400-8267-6a0536c1d17b"}},"metadata":{"history_sequence":13}})"
       "\n",
       {assistant(
            "[tool call: spawn_agent]\n{\"task_name\": \"count_files\", \"fork_turns\": \"none\"}",
            "2027-01-04T20:26:03.830Z"),
        user("[tool result]\nMessage Type: FINAL_ANSWER\nTask name: /root\nPayload:\nDone — "
             "\"héllo, wörld\".",
             "2027-01-04T20:26:04.206Z")}},
      {"a sub-agent's task: only the parts with a text",
       R"({"timestamp":"2027-01-04T20:26:03.875Z","type":"response_item","payload":{"type":"agent_message","author":"/root","recipient":"/root/count_files","content":[{"type":"input_text","text":"Message Type: NEW_TASK\nPayload:\n"},{"type":"encrypted_content","encrypted_content":"Count the files."},{"type":"input_text","text":"end"}]}})"
       "\n",
       {user("[tool result]\nMessage Type: NEW_TASK\nPayload:\n\nend",
             "2027-01-04T20:26:03.875Z")}},
      {"agent messages without a text",
       item(
           R"({"type":"agent_message","content":[{"type":"encrypted_content","encrypted_content":"x"}]})") +
           item(R"({"type":"agent_message","content":"said"})") +
           item(R"({"type":"agent_message"})") + item(R"({"type":"Agent_message","content":"no"})"),
       {user("[tool result]\n"), user("[tool result]\nsaid"), user("[tool result]\n")}},
      {"a web search: its action is its input",
       R"({"timestamp":"2027-01-04T20:26:03.088Z","ordinal":10,"type":"response_item","payload":{"type":"web_search_call","id":"ws_mock0022f2a78075","status":"completed","action":{"type":"search","query":"python print unicode greeting"},"internal_chat_message_metadata_passthrough":{"turn_id":"01a2e261-6343-7e70-9750-447efb28c70c"}},"metadata":{"history_sequence":4}})"
       "\n",
       {assistant(
           "[tool call: web_search_call]\n{\"query\":\"python print unicode greeting\",\"type\":\"search\"}",
           "2027-01-04T20:26:03.088Z")}},
      {"a web search's name, input and arguments come first; no other call has an action",
       item(R"({"type":"web_search_call","name":"web","action":"a"})") +
           item(R"({"type":"web_search_call","arguments":"q","action":{"query":"no"}})") +
           item(R"({"type":"web_search_call","input":null,"action":{"query":"no"}})") +
           item(R"({"type":"web_search_call"})") +
           item(R"({"type":"tool_search_call","action":{"query":"no"}})"),
       {assistant("[tool call: web]\na"), assistant("[tool call: web_search_call]\nq"),
        assistant("[tool call: web_search_call]\nnull"),
        assistant("[tool call: web_search_call]\n"), assistant("[tool call: tool_search_call]\n")}},
      {"a tool search's output holds no output",
       R"({"timestamp":"2027-01-04T20:55:52.507Z","ordinal":9,"type":"response_item","payload":{"type":"tool_search_call","id":"tsc_mock0002e5e10c76","call_id":"call_mock0003e6f1dc84","status":"completed","execution":"client","arguments":{"query":"spawn agent","limit":2}}})"
       "\n"
       R"({"timestamp":"2027-01-04T20:55:52.513Z","ordinal":11,"type":"response_item","payload":{"type":"tool_search_output","id":"tso_01a2e27c-b1c1-7070-a898-50596366e19c","call_id":"call_mock0003e6f1dc84","status":"completed","execution":"client","tools":[{"type":"namespace","name":"multi_agent_v1","description":"Tools for spawning and managing sub-agents.","tools":[]}]}})"
       "\n",
       {assistant("[tool call: tool_search_call]\n{\"limit\":2,\"query\":\"spawn agent\"}",
                  "2027-01-04T20:55:52.507Z")}},
  };
  expect_items(cases);
}

// Every line but the last must be skipped without ending the read. The line with "g" lacks its
// closing brace and does not parse; others hold a type that is not a string, or a payload that is
// not an object or has no string type. The last line has no newline after it and must be read all
// the same, which also proves that the reader got past all the lines before it.
TEST_F(CodexReaderTest, LinesThatArePassedOver) {
  expect_items({
      {"not objects, other types, bad payloads, broken JSON",
       std::string("[\"response_item\"]\n\"response_item\"\n42\nnull\n") +
           R"({"payload":{"type":"message","role":"user","content":"no line type"}})"
           "\n"
           R"({"type":["response_item"],"payload":{"type":"message","role":"user","content":"a"}})"
           "\n"
           R"({"type":"Response_item","payload":{"type":"message","role":"user","content":"b"}})"
           "\n"
           R"({"type":"event_msg","payload":{"type":"message","role":"user","content":"c"}})"
           "\n"
           R"({"type":"response_item","payload":[{"type":"message","role":"user","content":"d"}]})"
           "\n"
           R"({"type":"response_item","payload":{"role":"user","content":"e"}})"
           "\n"
           R"({"type":"response_item","payload":{"type":null,"role":"user","content":"f"}})"
           "\n"
           R"({"type":"response_item","payload":{"type":"message","role":"user","content":"g"})"
           "\n"
           "\n"
           R"({"type":"response_item","payload":{"type":"message","role":"user","content":"kept"}})",
       {user("kept")}},
  });
}

// The limit applies to the tool's own text, not to the title or "[tool result]" line in front of
// it: an input of exactly TOOL_TEXT_LIMIT characters is kept whole under its title.
TEST_F(CodexReaderTest, OnlyToolTextIsCut) {
  const std::string marker(TRUNCATION_MARKER);
  const std::string limit(TOOL_TEXT_LIMIT, 'a');
  // One character past the limit, the shortest text that gets cut. The "b" is the character that
  // must disappear.
  const std::string over = limit + "b";
  // Two of these joined by a newline make 12001 characters. That has to stay above
  // TOOL_TEXT_LIMIT, or the row that cuts after joining would find no marker.
  const std::string half(6000, 'h');
  // For compact JSON the punctuation counts towards the limit. The opening {"k":" takes 6
  // characters, so limit.substr(6) leaves room for it and the kept text is again TOOL_TEXT_LIMIT
  // long; {"query":" takes 10, hence substr(10). The closing quote and brace fall behind the cut.
  // The last row's prompt is twice as long as the one that is cut for tools and comes out whole.
  const std::vector<ItemCase> cases = {
      {"input at the limit",
       item(R"({"type":"c_call","name":"n","input":")" + limit + "\"}"),
       {assistant("[tool call: n]\n" + limit)}},
      {"input over the limit",
       item(R"({"type":"c_call","name":"n","arguments":")" + over + "\"}"),
       {assistant("[tool call: n]\n" + limit + marker)}},
      {"compact input over the limit",
       item(R"({"type":"c_call","name":"n","input":{"k":")" + over + "\"}}"),
       {assistant("[tool call: n]\n{\"k\":\"" + limit.substr(6) + marker)}},
      {"output over the limit",
       item(R"({"type":"c_call_output","output":")" + over + "\"}"),
       {user("[tool result]\n" + limit + marker)}},
      {"output cut after joining",
       item(R"({"type":"c_call_output","output":[{"text":")" + half + R"("},{"text":")" + half +
            "\"}]}"),
       {user("[tool result]\n" + (half + "\n" + half).substr(0, TOOL_TEXT_LIMIT) + marker)}},
      {"agent message over the limit",
       item(R"({"type":"agent_message","content":[{"type":"input_text","text":")" + over + "\"}]}"),
       {user("[tool result]\n" + limit + marker)}},
      {"web search action over the limit",
       item(R"({"type":"web_search_call","action":{"query":")" + over + "\"}}"),
       {assistant("[tool call: web_search_call]\n{\"query\":\"" + limit.substr(10) + marker)}},
      {"message text is never cut",
       item(R"({"type":"message","role":"user","content":")" + over + over + "\"}"),
       {user(over + over)}},
  };
  expect_items(cases);
}

// Whichever way the rollout escapes its strings, and whichever parse reads it, the preamble and
// blank-turn rules, the cut of tool texts and the markers give the same transcript, byte for byte.
TEST_F(CodexReaderTest, SameTranscriptWhicheverWayStringsAreEscaped) {
  using testing::EscapingCase;
  const std::string tool_text = testing::long_tool_text();
  // The quotes are part of this string, so it is pasted straight after a key's colon in the
  // payloads below.
  const std::string long_string = testing::quoted(tool_text, testing::Escaping::compact);
  const std::string meta = R"({"type":"session_meta","payload":{"cwd":"/w <x>","session_id":"s"}})";
  // Unlike item(), this adds no newline, as the cases hold their lines in a list, and it can carry
  // a timestamp. An empty timestamp leaves the key out altogether.
  const auto line = [](const std::string& payload, const std::string& timestamp = "") {
    // The parentheses around the conditional are needed: "+" binds tighter than "?:", so without
    // them the opening of the line would become part of the condition.
    return R"({"type":"response_item",)" +
           (timestamp.empty() ? "" : R"("timestamp":")" + timestamp + "\",") + R"("payload":)" +
           payload + "}";
  };
  const std::vector<EscapingCase> cases = {
      {"the environment preamble is dropped, however it is escaped",
       {meta,
        line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":)"
             R"("<environment_context>\n  <cwd>/w</cwd>\n</environment_context>"}]})"),
        line(R"({"type":"message","role":"user","content":[{"text":"<environment_context>"},)"
             R"({"text":"real question"}]})"),
        line(R"({"type":"message","role":"assistant","content":"<environment_context> x"})"),
        line(R"({"type":"message","role":"user","content":" <environment_context>"})"),
        line(R"({"type":"message","role":"user","content":"\n<environment_context>"})"),
        line(R"({"type":"message","role":"user","content":"<environment_contex>/"})")},
       {{" <environment_context>", "", Role::User},
        {"\n<environment_context>", "", Role::User},
        {"<environment_contex>/", "", Role::User}}},
      {"blank turns are dropped, a backspace or a last character keeps one",
       {meta,
        line(R"({"type":"message","role":"user","content":" \t\n\u000b\u0085\u00a0\u2028\u3000"})"),
        line(R"({"type":"message","role":"user","content":[{"text":" "},{"text":"\u00a0"}]})"),
        line(R"({"type":"message","role":"assistant","content":"\b"})"),
        line(R"({"type":"message","role":"user","content":"\u3000 \n\u0001"})"),
        line(R"({"type":"function_call_output","output":" "})")},
       {{"\b", "", Role::Assistant},
        {"\xE3\x80\x80 \n\x01", "", Role::User},
        {"[tool result]\n ", "", Role::User}}},
      {"texts and times as typed, markers around tool calls and outputs",
       {meta,
        line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":)"
             R"("caf\u00e9 \"q\" \\ /x <y>\n\t\u001b \ud83d\ude00"},{"type":"input_image"},)"
             R"({"type":"input_text","text":"second </p>"}]})",
             "2025/06/01 09:00:00 <UTC>"),
        line(
            R"({"type":"function_call","name":"shell </x>","arguments":"{\"cmd\":[\"ls\",\"/\u00e9\"]}"})"),
        line(R"({"type":"custom_tool_call","name":"apply","input":"*** Begin <Patch>\n"})"),
        line(R"({"type":"function_call_output","output":[{"text":"a /b"},{"text":"<c>\n"}]})")},
       {{"caf\xC3\xA9 \"q\" \\ /x <y>\n\t\x1B \xF0\x9F\x98\x80\nsecond </p>",
         "2025/06/01 09:00:00 <UTC>", Role::User},
        {"[tool call: shell </x>]\n{\"cmd\":[\"ls\",\"/\xC3\xA9\"]}", "", Role::Assistant},
        {"[tool call: apply]\n*** Begin <Patch>\n", "", Role::Assistant},
        {"[tool result]\na /b\n<c>\n", "", Role::User}}},
      {"long tool texts are cut on a character boundary",
       {meta, line(R"({"type":"function_call","name":"shell","arguments":)" + long_string + "}"),
        line(R"({"type":"function_call_output","output":)" + long_string + "}"),
        line(R"({"type":"function_call_output","output":[{"text":"/"},{"text":)" + long_string +
             "}]}")},
       {{tool_call_text("shell", truncate_tool_text(tool_text)), "", Role::Assistant},
        {tool_result_text(truncate_tool_text(tool_text)), "", Role::User},
        {tool_result_text(truncate_tool_text("/\n" + tool_text)), "", Role::User}}},
  };
  testing::expect_same_whichever_escaping(
      cases, [&](const std::string& content) { return read(content); });
}

// A prompt of more than a megabyte, the size from which its text stays in the memory it was read
// into, comes out whole, and so do the turns around it, however the line escapes it.
TEST_F(CodexReaderTest, AGiantTypedPromptComesOutWhole) {
  // Just over the size from which a text is kept in place, so it takes that path.
  const std::string giant = testing::giant_prompt(IN_PLACE_FROM + 1000, "giant ");
  for (const testing::Escaping how : {testing::Escaping::compact, testing::Escaping::needless}) {
    // The giant text comes twice, once inside a content array with a timestamp and once as a bare
    // string without one, since the reader flattens the two shapes differently. The short turns on
    // either side show whether a text left in place disturbs its neighbours.
    const std::string content =
        META + item(R"({"type":"message","role":"user","content":"before"})") +
        R"({"type":"response_item","timestamp":"t1","payload":{"type":"message","role":"user",)"
        R"("content":[{"type":"input_text","text":)" +
        testing::quoted(giant, how) + "}]}}\n" +
        item(R"({"type":"message","role":"user","content":)" + testing::quoted(giant, how) + "}") +
        item(R"({"type":"message","role":"assistant","content":"after"})");
    for (const json::Parsing parsing :
         {json::Parsing::quick, json::Parsing::full, json::Parsing::by_length}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(how)) + " " +
                   std::to_string(static_cast<int>(parsing)));
      // A named object lives until the end of the loop body and so covers the read below; an
      // unnamed temporary would be gone before it.
      const json::ParsingScope scope(parsing);
      Result<Transcript> read_back = read(content);
      ASSERT_TRUE(read_back.has_value()) << read_back.error().message;
      const Transcript transcript = std::move(read_back).value();
      // The short turn, the two giant ones and the short turn after them. It must hold before the
      // messages are indexed.
      ASSERT_EQ(transcript.messages.size(), 4u);
      EXPECT_EQ(transcript.messages[0].text, "before");
      for (const std::size_t i : {1, 2}) {
        // Compared inside EXPECT_TRUE so that a failure prints the index and not more than a
        // megabyte of text. The first check is on the stored written form, the second on the
        // characters it stands for.
        EXPECT_TRUE(transcript.messages[i].text == testing::written(giant)) << i;
        EXPECT_TRUE(plain_text(transcript.messages[i].text) == giant) << i;
      }
      EXPECT_EQ(transcript.messages[1].timestamp, "t1");
      EXPECT_EQ(transcript.messages[3].text, "after");
    }
  }
}

TEST_F(CodexReaderTest, Errors) {
  // The meta line is good, yet the bytes FF FE after it fail the whole read: text that is not
  // UTF-8 is an error, unlike a line that is merely broken JSON.
  write_file(home / "invalid.jsonl", META + "\xff\xfe\n");
  write_file(home / "empty.jsonl", "");
  fs::create_directories(home / "folder.jsonl");
  struct ErrorCase {
    const char* name;
    fs::path path;
    std::string content;  // written to path unless empty
    std::string message;
  };
  const fs::path missing = home / "missing.jsonl";
  // Shared by the rows that bring their own content; each of them writes it anew just before its
  // read.
  const fs::path file = home / "r.jsonl";
  const std::string no_meta = "no session_meta line in codex rollout";
  // The system messages carry the error numbers of Linux, 2 for a path that does not exist and 21
  // for a directory. The other rows reach the end of the file without a meta line: the type must
  // be exactly "session_meta", a string, and on the line's top level, and a meta line that does
  // not parse counts as none.
  const std::vector<ErrorCase> cases = {
      {"missing file", missing, "",
       path_text(missing) + ": No such file or directory (os error 2)"},
      {"a folder", home / "folder.jsonl", "",
       path_text(home / "folder.jsonl") + ": Is a directory (os error 21)"},
      {"not UTF-8", home / "invalid.jsonl", "",
       path_text(home / "invalid.jsonl") + ": stream did not contain valid UTF-8"},
      {"empty file", home / "empty.jsonl", "", no_meta},
      {"response items only", file, item(R"({"type":"message","role":"user","content":"a"})"),
       no_meta},
      {"meta spelled otherwise or nested", file,
       R"({"type":"Session_meta","payload":{"cwd":"/w"}})"
       "\n"
       R"({"type":["session_meta"],"payload":{"cwd":"/w"}})"
       "\n"
       R"({"type":"response_item","payload":{"type":"session_meta","cwd":"/w"}})"
       "\n"
       R"({"session_meta":{"cwd":"/w"}})"
       "\n",
       no_meta},
      {"meta line that does not parse", file,
       R"({"type":"session_meta","payload":{"cwd":"/w"})"
       "\n" +
           item(R"({"type":"message","role":"user","content":"a"})"),
       no_meta},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows with empty content keep what was prepared above: the invalid file, the empty one, the
    // folder, and the path where nothing exists. Writing there would create the very file whose
    // absence is tested.
    if (!c.content.empty()) write_file(c.path, c.content);
    // Called directly rather than through read(), which would first write a file of its own.
    Result<Transcript> t = CodexTool{}.read_transcript(c.path);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message, c.message);
  }
}

// A carriage return is whitespace in JSON, so one left at the end of a line must change nothing in
// the transcript.
TEST_F(CodexReaderTest, CarriageReturnLineEndsReadTheSame) {
  const std::string lf = META + item(R"({"type":"message","role":"user","content":"a"})") +
                         item(R"({"type":"shell_call_output","output":"b"})");
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  Result<Transcript> a = read(lf);
  // This rewrites the file that a was read from, and a is compared afterwards, so a transcript's
  // texts must not depend on the file keeping its content.
  Result<Transcript> b = read(crlf);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  // Checked against a fixed list first; otherwise two equally empty transcripts would pass the
  // comparison below.
  EXPECT_EQ(describe_all(a->messages),
            (std::vector<std::string>{user("a"), user("[tool result]\nb")}));
  EXPECT_EQ(describe_all(b->messages), describe_all(a->messages));
  // Shows that the meta line, too, was understood with its carriage return.
  EXPECT_EQ(b->cwd, "/w");
}

}  // namespace
}  // namespace driftbox
