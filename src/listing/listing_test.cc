// The listing of sessions: agreement with driftbox's discovery, heads, ports, what reaches the
// terminal, and the options.
#include "listing/listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "base/text.h"
#include "json/json.h"
#include "listing/display.h"
#include "main/driver.h"
#include "resolution/resolution.h"
#include "test_support.h"
#include "tools/registry.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::TempHome;
using testing::write_file;

using Listing = TempHome;

struct Listed {
  int status = -1;
  std::string out;
  std::string err;
};

std::string contents(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, stream)) text.append(buffer, n);
  std::fclose(stream);
  return text;
}

Listed list(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Listed listed;
  listed.status = run_listing(args, "9.8.7", out, err);
  listed.out = contents(out);
  listed.err = contents(err);
  return listed;
}

// The --json lines of a listing, parsed.
std::vector<json::Value> json_lines(const std::vector<std::string>& args) {
  std::vector<std::string> with_json = args;
  with_json.push_back("--json");
  const Listed listed = list(with_json);
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<json::Value> values;
  json::Parser parser;
  for (const std::string& line : testing::split_lines(listed.out)) {
    json::Value value;
    EXPECT_TRUE(parser.parse(line, value)) << line;
    values.push_back(std::move(value));
  }
  return values;
}

std::string text_at(const json::Value& value, std::string_view key) {
  const std::string* text = value.string_at(key);
  return text ? *text : "<null>";
}

// What driftbox does with the listing's word for a session: the path it resolves the word to,
// or its error.
std::string resolved(const std::string& word) {
  Result<SessionMatch> match = find_session_by_id(all_tools(), word);
  return match ? path_text(match->path) : "error: " + match.error().message;
}

// Checks each listed prefix: the shortest word that find_session_by_id resolves to that file
// alone.
void expect_shortest_prefixes(const std::vector<json::Value>& listed) {
  for (const json::Value& line : listed) {
    const std::string path = text_at(line, "path");
    SCOPED_TRACE(path);
    const std::string prefix = text_at(line, "prefix");
    if (prefix == "<null>") {
      // No part of the id does: even the whole id names another file too.
      EXPECT_NE(resolved(text_at(line, "id")), path);
      continue;
    }
    EXPECT_TRUE(text_at(line, "id").starts_with(prefix));
    EXPECT_EQ(resolved(prefix), path);
    // Without its last character it names another session too, or none.
    const std::size_t shorter = utf8_character_start(prefix, prefix.size() - 1);
    if (shorter > 0) {
      EXPECT_NE(resolved(prefix.substr(0, shorter)), path);
    }
  }
}

// Checks every listed session of an --all listing against driftbox: the same files as the
// tools offer, newest first as newest_session picks, and each prefix the shortest word that
// find_session_by_id resolves to that file alone.
void expect_agreement() {
  const std::vector<json::Value> listed = json_lines({"--all"});
  std::multiset<std::string> listed_paths, offered;
  for (const json::Value& line : listed) listed_paths.insert(text_at(line, "path"));
  for (const Tool* tool : all_tools()) {
    for (const fs::path& path : tool->list_sessions()) {
      if (tool->is_session(path)) offered.insert(path_text(path));
    }
    SCOPED_TRACE(std::string(tool->name()));
    const std::vector<json::Value> own = json_lines({std::string(tool->name())});
    Result<fs::path> newest = newest_session(*tool);
    if (!newest) {
      EXPECT_TRUE(own.empty());
      continue;
    }
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(text_at(own.front(), "path"), path_text(*newest));
  }
  EXPECT_EQ(listed_paths, offered);
  expect_shortest_prefixes(listed);
}

// The stores of the discovery tables (discovery_test.cc), all at once, with times that tie.
TEST_F(Listing, AgreesWithDriftboxOnTheDiscoveryTables) {
  const fs::path claude = home / ".claude/projects";
  for (const char* name :
       {"p/a.jsonl", "p/notes.txt", "p/.jsonl", "p/a.b.jsonl", "p/deep/er/c.jsonl", "p/UP.JSONL",
        ".hidden/h.jsonl", "-w/s1.jsonl", "-w/s1/subagents/agent-a1.jsonl",
        "-w/s1/subagents/agent-a1.meta.json", "-w/s1/subagents/deeper/d.jsonl",
        "-w/s1/tool-results/t.jsonl", "-w/s1/Subagents/c.jsonl", "-w/s1/x/subagents/agent-b.jsonl",
        "subagents/top.jsonl", "subagents/s2/subagents/agent-d.jsonl", "-w/subagents/p.jsonl",
        "-w/subagents.jsonl"}) {
    write_file(claude / name, "{}\n");
  }
  fs::create_symlink(claude / "gone", claude / "p/x.jsonl");
  const fs::path grok = home / ".grok/sessions";
  for (const char* name : {"p/s/chat_history.jsonl", "p/s/updates.jsonl", "p/s/summary.json",
                           "p/t/chat_history_backup.jsonl", "p/u/history.jsonl",
                           "p/v/chat_history.JSONL", "p/s/subagents/rollout-chat_history.jsonl"}) {
    write_file(grok / name, "{}\n");
  }
  const fs::path codex = home / ".codex/sessions";
  write_file(codex / "2025/01/01/rollout-a.jsonl", "{}\n");
  // A parent's rollout and its sub-agents' beside it, which sort after it: no sessions.
  write_file(
      codex / "2025/01/02/rollout-2025-01-02T10-00-00-01a2e261-662d-7d72-89d6-542e91705f21.jsonl",
      R"({"type":"session_meta","payload":{"id":"01a2e261-662d-7d72-89d6-542e91705f21","source":"cli"}})"
      "\n");
  write_file(
      codex / "2025/01/02/rollout-2025-01-02T10-00-05-01a2e261-66be-76b2-a556-4b204a967ac7.jsonl",
      R"({"type":"session_meta","payload":{"id":"01a2e261-66be-76b2-a556-4b204a967ac7","thread_source":"subagent"}})"
      "\n");
  write_file(
      codex / "2025/01/02/rollout-2025-01-02T10-00-09-01a2e261-6a6a-7000-8000-00000000000b.jsonl",
      R"({"type":"session_meta","payload":{"id":"01a2e261-6a6a-7000-8000-00000000000b","source":{"subagent":{"thread_spawn":{}}}}})"
      "\n");
  write_file(home / "elsewhere/rollout-b.jsonl", "{}\n");
  fs::create_directory_symlink(home / "elsewhere", codex / "linked");
  fs::create_directory_symlink(codex, codex / "2025/loop");
  expect_agreement();

  // Equal times everywhere: the walk decides within a tool, the registry between tools.
  for (const Tool* tool : all_tools()) {
    for (const fs::path& path : tool->list_sessions()) {
      if (fs::exists(path)) set_mtime(path, 1000, 5);
    }
  }
  expect_agreement();
  // Times apart, a tie at the top of Claude Code's.
  long second = 2000;
  for (const Tool* tool : all_tools()) {
    for (const fs::path& path : tool->list_sessions()) {
      if (fs::exists(path)) set_mtime(path, second += 7);
    }
  }
  set_mtime(claude / "p/a.jsonl", second + 50, 1);
  set_mtime(claude / "-w/s1.jsonl", second + 50, 1);
  expect_agreement();
  // The parent newest, its sub-agents not looked into by a listing of it alone: its shortest id
  // is still the one that passes over them.
  set_mtime(
      codex / "2025/01/02/rollout-2025-01-02T10-00-00-01a2e261-662d-7d72-89d6-542e91705f21.jsonl",
      second + 100);
  const std::vector<json::Value> newest = json_lines({"codex", "--count", "1"});
  ASSERT_EQ(newest.size(), 1u);
  // Shorter than what its sub-agents' ids share with it.
  EXPECT_LT(text_at(newest.front(), "prefix").size(), std::string("01a2e261-662").size());
  expect_shortest_prefixes(newest);
}

// Ids that share their starts with one another and with the folders above them.
TEST_F(Listing, PrefixesAreUniqueAmongEveryToolsPaths) {
  write_file(home / ".claude/projects/-home-ab12/ab12cd.jsonl", "{}\n");
  write_file(home / ".claude/projects/-home-ab12/ab13cd.jsonl", "{}\n");
  write_file(home / ".claude/projects/-x/2025.jsonl", "{}\n");
  write_file(home / ".claude/projects/-x/codex.jsonl", "{}\n");
  write_file(home / ".claude/projects/-x/gro.jsonl", "{}\n");
  write_file(home / ".claude/projects/-x/grok.jsonl", "{}\n");
  write_file(home / ".claude/projects/-x/ab12cd/tool-results/t.jsonl", "{}\n");
  write_file(home /
                 ".codex/sessions/2025/01/02/"
                 "rollout-2025-01-02T00-00-00-ab12cd77-0000-4000-8000-000000000000.jsonl",
             "{}\n");
  write_file(home / ".grok/sessions/%2Fab/ab14/chat_history.jsonl", "{}\n");
  // Ids told apart by their second byte, the first of a three-byte character.
  write_file(home / ".claude/projects/-u/x\xE2\x82\xACs.jsonl", "{}\n");
  write_file(home / ".claude/projects/-u/xy.jsonl", "{}\n");
  expect_agreement();
  std::map<std::string, std::string> prefixes;
  for (const json::Value& line : json_lines({"--all"})) {
    prefixes[text_at(line, "id")] = text_at(line, "prefix");
  }
  EXPECT_EQ(prefixes["ab13cd"], "ab13");
  EXPECT_EQ(prefixes["ab14"], "ab14");
  EXPECT_EQ(prefixes["x\xE2\x82\xACs"], "x\xE2\x82\xAC");
  EXPECT_EQ(prefixes["xy"], "xy");
  // Held by the folder of another session's tool results: no prefix, the path instead.
  EXPECT_EQ(prefixes["ab12cd"], "<null>");
  // A tool's name is the tool; one more character names the session.
  EXPECT_EQ(prefixes["codex"], "<null>");
  EXPECT_EQ(prefixes["grok"], "<null>");
  EXPECT_EQ(prefixes["gro"], "<null>");
  const std::string lines = list({"claude", "--all"}).out;
  EXPECT_NE(lines.find((home / ".claude/projects/-x/grok.jsonl").string()), std::string::npos);
}

TEST_F(Listing, HeadsAsTheReadersTakeThem) {
  const std::string home_text = home.string();
  write_file(
      home / ".claude/projects/-p/c1.jsonl",
      R"({"type":"summary","summary":"s"})"
      "\n"
      R"({"type":"user","isSidechain":true,"cwd":)" +
          testing::quoted(home_text + "/proj", testing::Escaping::compact) +
          R"(,"sessionId":"s","message":{"content":"side"}})"
          "\n"
          R"({"type":"user","sessionId":"s","message":{"content":[{"type":"text","text":"  "},{"type":"text","text":"fix\n\tthe\u001b[31m bug"}]}})"
          "\n");
  write_file(
      home / ".codex/sessions/2025/01/01/rollout-x-c2000000-0000-4000-8000-000000000000.jsonl",
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>x"}]}})"
      "\n"
      R"({"type":"session_meta","payload":{"cwd":"/srv/app","session_id":"c2"}})"
      "\n"
      R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"add \u202Eit"}]}})"
      "\n");
  write_file(home / ".grok/sessions/%2Fsrv%2Fg/g3/chat_history.jsonl",
             R"({"type":"user","synthetic_reason":null,"content":[{"text":"no"}]})"
             "\n"
             R"({"type":"user","content":[{"text":"r\u00e9pare"}]})"
             "\n");
  std::map<std::string, std::pair<std::string, std::string>> heads;
  for (const json::Value& line : json_lines({"--all"})) {
    heads[text_at(line, "id")] = {text_at(line, "cwd"), text_at(line, "prompt")};
  }
  using Head = std::pair<std::string, std::string>;
  EXPECT_EQ(heads["c1"], Head(home_text + "/proj", "  \nfix\n\tthe\x1b[31m bug"));
  EXPECT_EQ(heads["c2000000-0000-4000-8000-000000000000"], Head("/srv/app", "add \xE2\x80\xAEit"));
  EXPECT_EQ(heads["g3"], Head("/srv/g", "r\xC3\xA9pare"));
  // On a line: home as ~, white space as one space, controls spelled out.
  const std::string lines = list({"--all"}).out;
  EXPECT_NE(lines.find("  c1  ~/proj    fix the\\x1b[31m bug\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("/srv/app  add \\u202eit\n"), std::string::npos) << lines;
}

TEST_F(Listing, CorruptEmptyAndUnnamedSessionsAreListedWithoutPrompt) {
  const fs::path project = home / ".claude/projects/-p\xFF";
  write_file(project / "empty.jsonl", "");
  write_file(project / "bad\xFEutf.jsonl",
             "{\"cwd\":\"/a\",\"type\":\"user\",\"message\":{\"content\":\"\xFF\"}}\n");
  write_file(project / "garbage.jsonl", "not json\n{\n");
  write_file(home / ".codex/sessions/rollout-nometa.jsonl", "{\"payload\":1}\n");
  write_file(home / ".claude/projects/-q/ok.jsonl",
             "{\"cwd\":\"/q\",\"type\":\"user\",\"message\":{\"content\":\"hi\"}}\n");
  const Listed listed = list({"--all"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(testing::split_lines(listed.out).size(), 5u) << listed.out;
  std::map<std::string, std::string> lines;
  for (const json::Value& line : json_lines({"--all"})) {
    lines[text_at(line, "id")] = text_at(line, "cwd") + "|" + text_at(line, "prompt");
    // Every text valid UTF-8, the names' bytes that are not replaced.
    EXPECT_TRUE(text_at(line, "path").find("\xFF") == std::string::npos);
  }
  EXPECT_EQ(lines["empty"], ".|<null>");
  EXPECT_EQ(lines["bad\xEF\xBF\xBDutf"], "<null>|<null>");
  EXPECT_EQ(lines["garbage"], ".|<null>");
  EXPECT_EQ(lines[""], "<null>|<null>");
  EXPECT_EQ(lines["ok"], "/q|hi");
  expect_agreement();
}

// A port of each tool's example into each other tool: marked, with the source's session and
// its first prompt, and first in the target's list as in driftbox's.
TEST_F(Listing, PortsAreMarkedWithTheirOrigin) {
  for (const char* tool : {"claude", "codex", "grok"}) {
    fs::copy(testing::source_dir() / "examples" / tool, home, fs::copy_options::recursive);
  }
  std::map<std::string, json::Value> originals;
  for (json::Value& line : json_lines({"--all"})) originals[text_at(line, "tool")] = line;
  for (const char* from : {"claude", "codex", "grok"}) {
    for (const char* to : {"claude", "codex", "grok"}) {
      if (std::string_view(from) == to) continue;
      SCOPED_TRACE(std::string(from) + " -> " + to);
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      ASSERT_EQ(run({text_at(originals[from], "path"), to}, out, err), 0) << contents(err);
      const std::string written = testing::split_lines(contents(out)).at(0);
      const std::vector<json::Value> listed = json_lines({to, "-n", "1"});
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(text_at(listed[0], "path"), written);
      const json::Value* port = listed[0].find("port");
      ASSERT_TRUE(port != nullptr && port->as_object() != nullptr);
      EXPECT_EQ(text_at(*port, "tool"), from);
      EXPECT_EQ(text_at(*port, "session"), text_at(originals[from], "id"));
      EXPECT_EQ(text_at(listed[0], "prompt"), text_at(originals[from], "prompt"));
      EXPECT_EQ(text_at(listed[0], "cwd"), "/home/ann/shop");
      const std::string line = list({to, "-n", "1"}).out;
      EXPECT_NE(line.find("  [port of " + std::string(from) + " " + text_at(originals[from], "id") +
                          "] "),
                std::string::npos)
          << line;
    }
  }
  EXPECT_EQ(json_lines({"--all"}).size(), 9u);
  expect_agreement();
}

TEST(ImportNotice, ReadsBackWhatTheDriverWrites) {
  const std::string notice = import_notice("claude", "a session id");
  EXPECT_EQ(notice,
            "[driftbox by Corvin-Lade] This conversation was imported from claude session a "
            "session id. Tool calls appear flattened as text. Continue where it left off.");
  const std::optional<PortOrigin> origin = parse_import_notice(notice);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->tool, "claude");
  EXPECT_EQ(origin->session_id, "a session id");
  for (const std::string& other : {notice + " ", notice.substr(1), std::string("hello"),
                                   import_notice("", "x"), notice.substr(0, notice.size() - 1)}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(parse_import_notice(other));
  }
}

TEST(Display, NothingSteersTheTerminal) {
  const struct {
    std::string text;
    std::string shown;
    std::string one_line;
  } cases[] = {
      {"plain é", "plain é", "plain é"},
      {"a\nb\r\n\tc ", "a\\x0ab\\x0d\\x0a\\x09c ", "a b c"},
      {"\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f"},
      {"\xC2\x9B"
       "1m",
       "\\u009b1m", "\\u009b1m"},
      {"\xE2\x80\xAE"
       "abc\xE2\x81\xA6\xD8\x9C",
       "\\u202eabc\\u2066\xD8\x9C", "\\u202eabc\\u2066\xD8\x9C"},
      {"bad\xFF", "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
      {"  \xE2\x80\xA8 x \xC2\x85", "  \xE2\x80\xA8 x \\u0085", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display_text(c.text), c.shown);
    EXPECT_EQ(one_line(c.text), c.one_line);
  }
  EXPECT_EQ(cut_to_columns("abcdef", 6), "abcdef");
  EXPECT_EQ(cut_to_columns("abcdef", 4), "abc\xE2\x80\xA6");
  EXPECT_EQ(cut_to_columns("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xE2\x80\xA6");
  EXPECT_EQ(columns_of("\xC3\xA9t\xC3\xA9"), 3u);
}

TEST_F(Listing, OptionsCountToolAndForms) {
  for (int i = 0; i < 25; ++i) {
    const fs::path path = home / ".claude/projects/-p" / ("s" + std::to_string(100 + i) + ".jsonl");
    write_file(path, "{\"cwd\":\"/w\",\"type\":\"user\",\"message\":{\"content\":\"p" +
                         std::to_string(i) + "\"}}\n");
    set_mtime(path, 10000 + i);
  }
  write_file(home / ".grok/sessions/%2Fw/gg/chat_history.jsonl", "");
  set_mtime(home / ".grok/sessions/%2Fw/gg/chat_history.jsonl", 5000);
  EXPECT_EQ(json_lines({}).size(), 20u);
  EXPECT_EQ(json_lines({"-a"}).size(), 26u);
  EXPECT_EQ(json_lines({"--count=3"}).size(), 3u);
  EXPECT_EQ(json_lines({"--count", "0"}).size(), 0u);
  EXPECT_EQ(text_at(json_lines({"-n", "1"}).at(0), "id"), "s124");
  EXPECT_EQ(text_at(json_lines({"grok"}).at(0), "id"), "gg");
  EXPECT_EQ(json_lines({"codex", "--all"}).size(), 0u);
  // Completions: whole ids that start with the word, newest first, and what the line shows.
  const Listed completed = list({"--complete", "s10", "-n", "2"});
  EXPECT_EQ(completed.out.substr(0, 5), "s109\t");
  EXPECT_EQ(testing::split_lines(completed.out).size(), 2u);
  EXPECT_NE(completed.out.find(" claude "), std::string::npos);
  EXPECT_NE(completed.out.find(" /w p9\n"), std::string::npos) << completed.out;
  // Ids that hold a control character are not offered, a plain one beside them is.
  for (const std::string name : {"c\x1b", "c\xC2\x9B", "c\xE2\x80\xAE", "c3"}) {
    write_file(home / ".claude/projects/-c" / (name + ".jsonl"),
               "{\"cwd\":\"/w\",\"type\":\"user\",\"message\":{\"content\":\"q\"}}\n");
  }
  const Listed plain = list({"--complete", "c"});
  EXPECT_EQ(plain.out.substr(0, 3), "c3\t") << plain.out;
  EXPECT_EQ(testing::split_lines(plain.out).size(), 1u) << plain.out;

  const Listed help = list({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, listing_usage_text());
  EXPECT_EQ(list({"-V"}).out, "driftbox-ls 9.8.7\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } errors[] = {
      {{"--nope"}, "error: unknown option '--nope'"},
      {{"claudex"}, "error: unknown tool 'claudex'"},
      {{"claude", "grok"}, "error: unexpected argument 'grok'"},
      {{"-n"}, "error: '-n' needs a count"},
      {{"-n", "x1"}, "error: invalid count 'x1'"},
      {{"--count=-1"}, "error: invalid count '-1'"},
      {{"--complete"}, "error: '--complete' needs a word"},
      // Only the whole name, alone or before "=", is the option.
      {{"--counts", "2"}, "error: unknown option '--counts'"},
      {{"--completed"}, "error: unknown option '--completed'"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.error);
    const Listed listed = list(c.args);
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(listed.out, "");
    EXPECT_EQ(listed.err, c.error + "\n\n" + listing_usage_text());
  }
}

// The installed command itself: its streams and status.
TEST_F(Listing, CommandRuns) {
  write_file(home / ".claude/projects/-p/abc.jsonl",
             "{\"cwd\":\"/w\",\"type\":\"user\",\"message\":{\"content\":\"hello\"}}\n");
  const std::string command = "HOME='" + home.string() + "' " + DRIFTBOX_LS_BINARY + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(out.substr(out.find("claude")), "claude  a  /w  hello\n");
}

}  // namespace
}  // namespace driftbox
