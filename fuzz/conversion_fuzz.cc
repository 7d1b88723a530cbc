// A whole conversion without the driver: the first input byte picks the source tool (its value
// modulo 3: claude, codex, grok), the rest is the source session file, placed in that tool's
// store in a throwaway HOME. What reads is written into every tool and read back, which must give
// the same roles and texts, less what the target's reader drops by its rules, and the same cwd.
// The source tool is a target too: its writer and reader must agree as well. A Codex source lies
// in the Codex store, so writing into Codex must carry over its settings exactly as a plain
// line-by-line search of it finds them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "json/json_lines_reader.h"
#include "resolution/resolution.h"
#include "tools/registry.h"

using namespace driftbox;
namespace fs = std::filesystem;

namespace {

// A Codex reader passes over the environment preamble that Codex writes before each turn.
constexpr std::string_view ENVIRONMENT_CONTEXT = "<environment_context>";

const fs::path& home() {
  static const fs::path folder = fuzz::scratch_folder() / "home";
  return folder;
}

void clear_stores() {
  fuzz::remove_tree(home() / ".claude");
  fuzz::remove_tree(home() / ".codex");
  fuzz::remove_tree(home() / ".grok");
}

// Where a source file of each tool goes: the places its listing finds.
fs::path place_source(std::size_t tool_index, std::string_view file) {
  switch (tool_index) {
    case 0: {
      const fs::path path = home() / ".claude/projects/-srv-app/5e0c1d2a.jsonl";
      fuzz::write_bytes(path, file);
      return path;
    }
    case 1: {
      // In the store, so a Codex write finds it in its search for carried-over settings.
      const fs::path path =
          home() / ".codex/sessions/2025/06/01/rollout-2025-06-01T12-34-56-5e0c1d2a.jsonl";
      fuzz::write_bytes(path, file);
      return path;
    }
    default: {
      const fs::path session = home() / ".grok/sessions/%2Fsrv%2Fapp/5e0c1d2a";
      const fuzz::Parts parts = fuzz::split_at(file, fuzz::SUMMARY_SEPARATOR);
      fuzz::write_bytes(session / "chat_history.jsonl", parts.first);
      if (parts.has_second) fuzz::write_bytes(session / "summary.json", parts.second);
      return session / "chat_history.jsonl";
    }
  }
}

// The settings a new rollout takes over, in the order they are applied.
constexpr std::string_view CARRIED_KEYS[] = {
    "base_instructions", "model_provider", "originator", "cli_version", "source", "thread_source"};

// The payload of the first line of a rollout that is a session meta line recording base
// instructions (any value but null), found by parsing every line.
std::optional<json::Value> template_payload(const fs::path& rollout) {
  Result<std::vector<json::Value>> lines = read_json_lines(rollout);
  if (!lines) return std::nullopt;
  for (json::Value& line : *lines) {
    const std::string* type = line.string_at("type");
    if (type == nullptr || *type != "session_meta") continue;
    const json::Value* payload = line.object_value_at("payload");
    if (payload == nullptr) continue;
    const json::Value* instructions = payload->find("base_instructions");
    if (instructions == nullptr || instructions->is_null()) continue;
    return *payload;
  }
  return std::nullopt;
}

// The session meta line of a written rollout: its own id and the transcript's cwd, the defaults,
// and exactly the carried settings of the template.
void check_session_meta(const fs::path& written, const std::string& id, const Transcript& source,
                        const std::optional<json::Value>& template_found) {
  Result<std::vector<json::Value>> lines = read_json_lines(written);
  fuzz::require(lines.has_value() && !lines->empty(), "a written rollout has no lines");
  const json::Value* payload = lines->front().object_value_at("payload");
  fuzz::require(payload != nullptr, "a written rollout starts without a payload");
  const std::string* timestamp = payload->string_at("timestamp");
  fuzz::require(timestamp != nullptr, "a written session meta line has no timestamp");

  json::Object expected;
  expected.insert("cli_version", "0.3.0");
  expected.insert("cwd", source.cwd);
  expected.insert("id", id);
  expected.insert("originator", "codex-tui");
  expected.insert("session_id", id);
  expected.insert("source", "cli");
  expected.insert("timestamp", *timestamp);
  if (template_found) {
    for (std::string_view key : CARRIED_KEYS) {
      if (const json::Value* value = template_found->find(key)) {
        expected.insert(std::string(key), *value);
      }
    }
  }
  fuzz::require(*payload->as_object() == expected,
                "the written session meta payload is not the expected one",
                compact_json(*payload) + "\n" + compact_json(json::Value(std::move(expected))));
}

std::string describe(const Message& m) {
  return std::string(m.role == Role::User ? "user: " : "assistant: ") + std::string(m.text);
}

void check_round_trip(const Transcript& source, std::size_t target_index,
                      const std::optional<json::Value>& codex_template) {
  const Tool& target = *all_tools()[target_index];
  const Result<Written> written = target.write_transcript(source);
  // A working directory too long for a folder name is refused by the file system; that is the
  // writer's documented error, not a fault.
  if (!written) {
    fuzz::require(!written.error().message.empty(), "a failed write gave no message");
    return;
  }
  const std::string where = std::string(target.name()) + " <- " + std::string(source.source_tool);

  const std::vector<fs::path> listed = target.list_sessions();
  fuzz::require(std::find(listed.begin(), listed.end(), written->path) != listed.end(),
                "the written session is not listed by its tool: " + where, written->path.string());
  const bool recognisable = target_index == 1 || !source.messages.empty();
  if (recognisable) {
    const Result<std::size_t> detected = detect_tool(all_tools(), written->path);
    fuzz::require(detected.has_value() && *detected == target_index,
                  "the written session is not recognised as its tool's: " + where,
                  written->path.string());
  }

  const Result<Transcript> back = target.read_transcript(written->path);
  fuzz::require(back.has_value(), "a written session does not read back: " + where,
                back ? std::string() : back.error().message);
  fuzz::check_transcript(*back, target.name());
  fuzz::require(written->resume_command.ends_with(" " + back->session_id),
                "the resume command does not name the new session: " + where,
                written->resume_command + "\n" + back->session_id);

  if (target_index == 1) {
    check_session_meta(written->path, back->session_id, source, codex_template);
  }

  // A Claude reader takes cwd from the lines, so a file without lines falls back to ".".
  const std::string expected_cwd =
      target_index == 0 && source.messages.empty() ? std::string(".") : source.cwd;
  fuzz::require(back->cwd == expected_cwd, "cwd changed: " + where, source.cwd + "\n" + back->cwd);

  std::vector<const Message*> expected;
  for (const Message& m : source.messages) {
    if (is_blank(plain_text(m.text))) continue;
    if (target_index == 1 && plain_text(m.text).starts_with(ENVIRONMENT_CONTEXT)) continue;
    expected.push_back(&m);
  }
  fuzz::require(back->messages.size() == expected.size(), "message count changed: " + where,
                std::to_string(expected.size()) + " -> " + std::to_string(back->messages.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Message& was = *expected[i];
    const Message& now = back->messages[i];
    fuzz::require(was.role == now.role && was.text == now.text,
                  "message " + std::to_string(i) + " changed: " + where,
                  describe(was) + "\n----\n" + describe(now));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fs::create_directories(home());
  setenv("HOME", home().c_str(), 1);
  unsetenv("USERPROFILE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::take_scan_form(size);
  if (size == 0) return 0;
  clear_stores();
  const std::size_t source_index = data[0] % 3;
  const Tool& source_tool = *all_tools()[source_index];
  const fs::path source_path = place_source(source_index, fuzz::input_text(data + 1, size - 1));

  const Result<Transcript> source = source_tool.read_transcript(source_path);
  if (source) {
    fuzz::check_transcript(*source, source_tool.name());
    // The source is the only rollout in the store when Codex is written to.
    const std::optional<json::Value> codex_template =
        source_index == 1 ? template_payload(source_path) : std::nullopt;
    for (std::size_t target = 0; target < all_tools().size(); ++target) {
      check_round_trip(*source, target, codex_template);
    }
  }
  clear_stores();
  return 0;
}
