// Codex rollouts drawn from a seed: the session meta line with its base instructions, response
// items, events, turn contexts and token counts, in the tool's key orders.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gen/sessions.h"
#include "gen/text.h"

namespace driftbox::bench {

namespace {

// The same instructions for every rollout, as one release of the tool sends them (in the texts'
// style).
std::string make_base_instructions(TextStyle style) {
  Random random(0xC0DE);
  TextMaker t(random, style);
  std::string s = "You are a coding agent running in a terminal on the user's machine.\n\n";
  const char* const HEADINGS[] = {
      "## How you work", "## Editing files", "## Running commands",     "## Sandbox and approvals",
      "## Planning",     "## Final answer",  "## Presenting your work", "## Tests"};
  for (const char* heading : HEADINGS) {
    s.append(heading).append("\n\n");
    t.prose(s, 1600);
    s.append("\n\n- ");
    t.prose(s, 300);
    s.append(
        "\n- `apply_patch` takes a patch in this form:\n\n```\n*** Begin Patch\n*** Update File: path\n@@\n-old\n+new\n*** End Patch\n```\n\n");
  }
  return s;
}

const std::string& base_instructions_text(TextStyle style) {
  if (style == TextStyle::ascii) {
    static const std::string ascii = make_base_instructions(TextStyle::ascii);
    return ascii;
  }
  if (style == TextStyle::escapes) {
    static const std::string escapes = make_base_instructions(TextStyle::escapes);
    return escapes;
  }
  static const std::string mixed = make_base_instructions(TextStyle::mixed);
  return mixed;
}

class CodexMaker {
 public:
  CodexMaker(Random& random, const SessionInfo& info, std::uint64_t target, bool base_instructions,
             Shape shape, LineSink& sink)
      : r_(random),
        t_(random, style_of(shape)),
        info_(info),
        sink_(sink),
        target_(target),
        ms_(info.start_ms),
        cap_(text_cap(shape, target)),
        base_instructions_(base_instructions),
        shape_(shape) {}

  Written run() {
    session_meta();
    // At least one turn, also when the instructions alone fill the requested size.
    bool first = true;
    if (giant_line(shape_)) {
      for (int i = 0; i < TURNS_BEFORE_GIANT; ++i) {
        short_turn(first);
        first = false;
      }
      giant_turn();
    } else if (shape_ == Shape::tiny_lines) {
      do {
        short_turn(first);
        first = false;
      } while (sink_.bytes() < target_);
    } else {
      do {
        turn(first);
        first = false;
      } while (sink_.bytes() < target_);
    }
    return Written{messages_, ms_};
  }

 private:
  std::size_t size(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::size_t>(std::min(r_.spread(lo, hi), cap_));
  }

  // Opens a line: {"timestamp", "ordinal", "type", "payload": {
  JsonOut& open(JsonOut& j, std::string_view type) {
    ms_ += static_cast<std::int64_t>(r_.between(1, 1500));
    j.object()
        .str("timestamp", iso_time(ms_))
        .num("ordinal", ordinal_++)
        .str("type", type)
        .object("payload");
    return j;
  }
  void close(JsonOut& j, bool metadata, bool from_model) {
    j.end_object();
    if (metadata) {
      j.object("metadata")
          .str("turn_id", turn_id_)
          .str("item_id", "it_" + std::to_string(item_++))
          .str("origin", from_model ? "model" : "client")
          .end_object();
    }
    j.end_object();
    sink_.end_line();
  }

  void session_meta() {
    JsonOut j(sink_.text());
    open(j, "session_meta");
    j.str("id", info_.id)
        .str("session_id", info_.id)
        .str("timestamp", iso_time(ms_))
        .str("cwd", info_.cwd)
        .array("runtime_workspace_roots")
        .str(info_.cwd)
        .end_array()
        .str("originator", "codex-tui")
        .str("cli_version", "0.177.3")
        .str("source", "cli")
        .str("thread_source", "new")
        .str("model_provider", "openai")
        .flag("account_scoped", false)
        .num("context_window", 272000)
        .str("history_mode", "full");
    if (base_instructions_) {
      j.object("base_instructions")
          .str("text", base_instructions_text(style_of(shape_)))
          .object("provenance")
          .str("kind", "builtin")
          .str("model_family", "gpt-5-codex")
          .str("digest", "sha256:" + t_.hex(64))
          .end_object()
          .end_object();
    }
    j.object("git")
        .str("branch", "main")
        .str("commit_hash", t_.hex(40))
        .str("repository_url", "git@example.org:dev/app.git")
        .end_object();
    close(j, false, false);
  }

  void message(std::string_view role, std::string_view part_type, const std::string& text,
               bool counted) {
    JsonOut j(sink_.text());
    open(j, "response_item");
    j.str("type", "message")
        .str("role", role)
        .array("content")
        .object()
        .str("type", part_type)
        .str("text", text)
        .end_object()
        .end_array();
    close(j, true, role == "assistant");
    if (counted) ++messages_;
  }

  void event(std::string_view type, const std::function<void(JsonOut&)>& body) {
    JsonOut j(sink_.text());
    open(j, "event_msg");
    j.str("type", type);
    body(j);
    close(j, false, false);
  }

  void turn(bool first) {
    begin_turn(first);
    const std::string prompt = t_.prose(size(40, 6000));
    message("user", "input_text", prompt, true);
    event("user_message",
          [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
    const std::uint64_t steps = r_.between(1, 8);
    std::string last_text;
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      reasoning();
      const bool last = step + 1 == steps;
      if (!last) tool_round();
      token_count();
      if (last || r_.chance(40)) {
        last_text = t_.prose(size(20, 4000));
        answer(last_text);
      }
    }
    end_turn(last_text);
  }

  // A prompt and an answer of 20-200 bytes each, now and then one tool call between them (with
  // texts as short), and the records that go with them.
  void short_turn(bool first) {
    begin_turn(first);
    const std::string prompt = t_.prose(r_.between(20, 200));
    message("user", "input_text", prompt, true);
    event("user_message",
          [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
    if (r_.chance(50)) reasoning();
    if (r_.chance(10)) tool_round();
    token_count();
    const std::string text = t_.prose(size(20, 200));
    answer(text);
    end_turn(text);
  }

  // The turn that holds nearly all the rollout: a giant pasted prompt, or a short prompt whose
  // one shell call prints a giant log; then a short answer.
  void giant_turn() {
    begin_turn(false);
    // Room for the lines around the giant text and after it (a few KB).
    constexpr std::uint64_t RESERVE = 5000;
    if (shape_ == Shape::giant_user_text) {
      std::string prompt;
      t_.pasted_text(prompt, giant_budget(target_, sink_.bytes(), RESERVE), false);
      // Without the "user_message" event, which some rollouts hold: the text is there once.
      message("user", "input_text", prompt, true);
    } else if (shape_ == Shape::tiny_values) {
      const std::string prompt =
          "Plot last night's sensor samples. " + t_.prose(r_.between(20, 200));
      message("user", "input_text", prompt, true);
      event("user_message",
            [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
      reasoning();
      const std::string call_id = t_.token("call_", 16);
      const std::string channel = t_.identifier();
      std::string arguments;
      JsonOut a(arguments);
      a.object().str("channel", channel).end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "mcp__sensors__read_samples")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      // The MCP call's end event carries the tool's structured result; the output line, the
      // text the model reads.
      std::string samples;
      const std::uint64_t count =
          append_tiny_values(r_, giant_budget(target_, sink_.bytes(), RESERVE), samples);
      event("mcp_tool_call_end", [&](JsonOut& j) {
        j.str("call_id", call_id)
            .object("result")
            .object("structuredContent")
            .raw("samples", samples)
            .end_object()
            .end_object();
      });
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output")
          .str("call_id", call_id)
          .str("output", samples_read(count, channel));
      close(j, true, true);
      ++messages_;
    } else {
      const std::string prompt = "The import job died overnight. " + t_.prose(r_.between(20, 200));
      message("user", "input_text", prompt, true);
      event("user_message",
            [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
      reasoning();
      const std::string call_id = t_.token("call_", 16);
      std::string arguments;
      JsonOut a(arguments);
      a.object().array("command").str("bash").str("-lc");
      a.str("cat logs/" + t_.identifier() + ".log");
      a.end_array().str("workdir", info_.cwd).num("timeout_ms", 10000).end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "shell")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      // Codex keeps about 40 KB of a long output (its head and tail); the whole of it here, as a
      // reader may still meet it.
      std::string log;
      t_.log_text(log, giant_budget(target_, sink_.bytes(), RESERVE), false, ms_);
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output").str("call_id", call_id).str("output", log);
      close(j, true, true);
      ++messages_;
    }
    reasoning();
    token_count();
    const std::string text = t_.prose(size(20, 200));
    answer(text);
    end_turn(text);
  }

  // The assistant's message and the events that report it.
  void answer(const std::string& text) {
    message("assistant", "output_text", text, true);
    event("agent_message", [&](JsonOut& j) { j.str("message", text); });
    event("item_completed", [&](JsonOut& j) {
      j.str("item_id", "it_" + std::to_string(item_ - 1)).str("turn_id", turn_id_);
    });
  }

  // A turn's context and opening records, up to its prompt.
  void begin_turn(bool first) {
    turn_id_ = uuid_v7(r_, ms_);
    {
      JsonOut j(sink_.text());
      open(j, "turn_context");
      j.str("turn_id", turn_id_)
          .str("cwd", info_.cwd)
          .str("approval_policy", "on-request")
          .object("sandbox_policy")
          .str("mode", "workspace-write")
          .array("writable_roots")
          .str(info_.cwd)
          .str("/tmp")
          .end_array()
          .flag("network_access", false)
          .end_object()
          .str("model", "gpt-5-codex")
          .str("effort", "medium")
          .str("summary", "auto");
      close(j, false, false);
    }
    event("task_started",
          [&](JsonOut& j) { j.str("turn_id", turn_id_).num("model_context_window", 272000); });
    if (first || r_.chance(30)) {
      event("thread_settings_applied",
            [](JsonOut& j) { j.str("model", "gpt-5-codex").str("effort", "medium"); });
      message(
          "developer", "input_text",
          "<permissions instructions>\nFilesystem sandboxing: workspace-write. The shell may write inside " +
              info_.cwd +
              " and /tmp.\nNetwork access is restricted. Approval policy: on-request.\n</permissions instructions>",
          false);
      message("developer", "input_text", "<collaboration_mode>default</collaboration_mode>", false);
    }
    if (first) additional_tools();
    if (first || r_.chance(20)) {
      message(
          "user", "input_text",
          "<environment_context>\n  <cwd>" + info_.cwd +
              "</cwd>\n  <approval_policy>on-request</approval_policy>\n  <sandbox_mode>workspace-write</sandbox_mode>\n  <network_access>restricted</network_access>\n  <shell>bash</shell>\n</environment_context>",
          false);
    }
    if (r_.chance(10)) {
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "configuration_update")
          .object("changes")
          .str("model", "gpt-5-codex")
          .str("effort", "high")
          .end_object();
      close(j, true, false);
    }
  }

  // The records that close a turn.
  void end_turn(const std::string& last_text) {
    {
      JsonOut j(sink_.text());
      open(j, "world_state");
      j.str("turn_id", turn_id_)
          .object("git")
          .str("branch", "main")
          .array("dirty_files")
          .str(t_.file_path())
          .str(t_.file_path())
          .end_array()
          .end_object();
      close(j, false, false);
    }
    if (r_.chance(5)) {
      event("turn_aborted",
            [&](JsonOut& j) { j.str("turn_id", turn_id_).str("reason", "interrupted"); });
    } else {
      event("task_complete", [&](JsonOut& j) {
        j.str("turn_id", turn_id_).str_or_null("last_agent_message", last_text);
      });
    }
  }

  void additional_tools() {
    JsonOut j(sink_.text());
    open(j, "response_item");
    j.str("type", "additional_tools").array("tools");
    const char* const NAMES[] = {"view_image", "web_search", "update_plan", "read_mcp_resource",
                                 "list_mcp_resources"};
    for (const char* name : NAMES) {
      j.object()
          .str("name", name)
          .str("description", t_.prose(size(40, 400)))
          .object("parameters")
          .str("type", "object")
          .object("properties")
          .object("path")
          .str("type", "string")
          .end_object()
          .object("limit")
          .str("type", "integer")
          .num("minimum", 1)
          .end_object()
          .end_object()
          .array("required")
          .str("path")
          .end_array()
          .flag("additionalProperties", false)
          .end_object()
          .end_object();
    }
    j.end_array();
    close(j, true, true);
  }

  void reasoning() {
    JsonOut j(sink_.text());
    open(j, "response_item");
    std::string encrypted = "gAAAAA";
    t_.base64(encrypted, size(300, 6000));
    // Drawn last part first, as always (see sessions.h).
    const std::string body = t_.prose(size(40, 800));
    const std::string title = t_.prose(size(10, 60));
    j.str("type", "reasoning")
        .array("summary")
        .object()
        .str("type", "summary_text")
        .str("text", "**" + title + "**\n\n" + body)
        .end_object()
        .end_array()
        .null("content")
        .str("encrypted_content", encrypted);
    close(j, true, true);
  }

  void tool_round() {
    const std::string call_id = t_.token("call_", 16);
    const std::uint64_t kind = r_.below(100);
    if (kind < 60) {
      // Arguments are JSON text inside a JSON string: every quote and backslash doubled up.
      std::string arguments;
      JsonOut a(arguments);
      a.object().array("command").str("bash").str("-lc");
      if (r_.chance(50)) {
        // Drawn last part first, as always (see sessions.h).
        const std::string path = t_.file_path();
        const std::string word = t_.identifier();
        a.str(std::string(t_.either("rg -n \"", "rg -n '")) + word +
              std::string(t_.either("\\(\" ", "[(]' ")) + path);
      } else {
        const std::string path = t_.file_path();
        const std::uint64_t last_line = r_.between(20, 400);
        a.str("sed -n '1," + std::to_string(last_line) + "p' " + path);
      }
      a.end_array().str("workdir", info_.cwd).num("timeout_ms", 10000).end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "shell")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output").str("call_id", call_id);
      if (r_.chance(25)) {
        j.array("output")
            .object()
            .str("type", "input_text")
            .str("text", "Exit code: 0\nWall time: 0.8 seconds")
            .end_object()
            .object()
            .str("type", "input_text")
            .str("text", "Output:\n" + t_.terminal(size(60, 30000)))
            .end_object()
            .end_array();
      } else {
        j.str("output", t_.terminal(size(60, 40000)));
      }
      close(j, true, true);
      ++messages_;
    } else if (kind < 88) {
      std::string patch = "*** Begin Patch\n*** Update File: " + t_.file_path() + "\n@@\n";
      std::string body = t_.code(size(60, 8000));
      for (std::size_t start = 0; start < body.size();) {
        std::size_t stop = body.find('\n', start);
        if (stop == std::string::npos) stop = body.size();
        patch.push_back("+- "[r_.below(3)]);
        patch.append(body, start, stop - start).push_back('\n');
        start = stop + 1;
      }
      patch.append("*** End Patch\n");
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "custom_tool_call")
            .str("status", "completed")
            .str("call_id", call_id)
            .str("name", "apply_patch")
            .str("input", patch);
        close(j, true, true);
        ++messages_;
      }
      JsonOut j(sink_.text());
      open(j, "response_item");
      const std::string updated = t_.file_path();
      // Codex reports in JSON text; plain ASCII texts take the report's own text instead.
      j.str("type", "custom_tool_call_output")
          .str("call_id", call_id)
          .str("output",
               shape_ == Shape::ascii
                   ? "Success. Updated the following files:\nM " + updated + "\n"
                   : "{\"output\":\"Success. Updated the following files:\\nM " + updated +
                         "\\n\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.0}}");
      close(j, true, true);
      ++messages_;
    } else if (kind < 94) {
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "web_search_call")
          .str("status", "completed")
          .object("action")
          .str("type", "search")
          .str("query", t_.prose(size(10, 100)))
          .end_object();
      close(j, true, true);
      ++messages_;
    } else {
      std::string arguments;
      JsonOut a(arguments);
      a.object()
          .str("server", "docs")
          .str("tool", "search")
          .object("arguments")
          .str("query", t_.prose(size(10, 200)))
          .num("limit", 5)
          .end_object()
          .end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "mcp__docs__search")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output")
          .str("call_id", call_id)
          .str("output", t_.prose(size(60, 12000)));
      close(j, true, true);
      ++messages_;
    }
  }

  void token_count() {
    const std::int64_t input = static_cast<std::int64_t>(r_.below(200000));
    event("token_count", [&](JsonOut& j) {
      j.object("info")
          .object("total_token_usage")
          .num("input_tokens", input)
          .num("cached_input_tokens", input / 2)
          .num("output_tokens", static_cast<std::int64_t>(r_.below(9000)))
          .num("total_tokens", input + 9000)
          .end_object()
          .num("model_context_window", 272000)
          .end_object()
          .object("rate_limits")
          .object("primary")
          .raw("used_percent", fraction(r_.below(1000000)))
          .num("window_minutes", 300)
          .num("resets_in_seconds", static_cast<std::int64_t>(r_.below(18000)))
          .end_object()
          .end_object();
    });
    if (r_.chance(40)) {
      JsonOut j(sink_.text());
      open(j, "token_usage_record");
      j.str("turn_id", turn_id_)
          .num("input_tokens", input)
          .num("cached_input_tokens", input / 2)
          .num("output_tokens", static_cast<std::int64_t>(r_.below(900)))
          .num("reasoning_output_tokens", static_cast<std::int64_t>(r_.below(300)))
          .num("total_tokens", input + 900);
      close(j, false, false);
    }
  }

  Random& r_;
  TextMaker t_;
  const SessionInfo& info_;
  LineSink& sink_;
  std::uint64_t target_;
  std::int64_t ms_;
  std::uint64_t cap_;
  bool base_instructions_;
  std::uint64_t messages_ = 0;
  std::int64_t ordinal_ = 0;
  std::uint64_t item_ = 0;
  std::string turn_id_;
  Shape shape_;
};

}  // namespace

Written write_codex(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                    bool base_instructions, Shape shape, LineSink& sink) {
  return CodexMaker(random, info, target_bytes, base_instructions, shape, sink).run();
}

}  // namespace driftbox::bench
