// Codex rollouts drawn from a seed: the session meta line with its base instructions, response
// items, events, turn contexts and token counts, in the tool's key orders.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gen/maker.h"
#include "gen/sessions.h"
#include "gen/text.h"

namespace driftbox::bench {

namespace {

// The same instructions for every rollout, as one release of the tool sends them (in the texts'
// style).
std::string make_base_instructions(TextStyle style) {
  // A fixed seed and a generator of its own make the text depend on the style alone, and leave the
  // session's random stream untouched.
  Random random(0xC0DE);
  TextMaker t(random, style);
  std::string s = "You are a coding agent running in a terminal on the user's machine.\n\n";
  const char* const HEADINGS[] = {
      "## How you work", "## Editing files", "## Running commands",     "## Sandbox and approvals",
      "## Planning",     "## Final answer",  "## Presenting your work", "## Tests"};
  // Each of the eight sections asks for 1600 and then 300 of prose, so the whole comes to about
  // 15200 plus the headings and the repeated patch example.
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

// Each style's text is built the first time it is asked for and then kept until the program ends,
// so the returned reference stays valid. Separate statics mean that a style nobody uses is never
// built. A style that is neither ascii nor escapes gets the mixed text.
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

// Writes one Codex rollout, in which every line is an envelope of time, ordinal, type and payload.
// open and close build that envelope, and message, event and kept_item fill it for the common
// kinds of record. A turn runs from begin_turn, which sets turn_id_, through the prompt, the
// reasoning and tool items and the answers, to end_turn. Lines are tied together by ids, not by
// parent links: turn_id_ for the turn, call_id for a call and its output, and a running item
// number.
class CodexMaker final : public SessionMaker {
 public:
  CodexMaker(Random& random, const SessionInfo& info, std::uint64_t target, bool base_instructions,
             Shape shape, LineSink& sink)
      : SessionMaker(random, info, target, shape, sink), base_instructions_(base_instructions) {}

 private:
  void opening() override { session_meta(); }

  // Opens a line: {"timestamp", "ordinal", "type", "payload": {
  JsonOut& open(JsonOut& j, std::string_view type) {
    // The clock moves before it is read, so each line is later than the one before. The ordinal
    // rises by one for each line of any type, without gaps.
    ms_ += static_cast<std::int64_t>(r_.between(1, 1500));
    j.object()
        .str("timestamp", iso_time(ms_))
        .num("ordinal", ordinal_++)
        .str("type", type)
        .object("payload");
    return j;
  }
  // Ends the payload first, so that metadata lands beside it and not inside. Only lines with
  // metadata use up an item number, and from_model matters only for those. Every line begun with
  // open has to end here, or the next one would run on in the same buffer.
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

  // Describes the session as a whole. The payload's timestamp equals the line's own, because open
  // has already moved the clock and nothing moves it again in between.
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
    // Leaving the instructions out also leaves out the digest's draw, so the same seed gives
    // different content from here on with the flag on and off. The digest is drawn too, not
    // computed from the text.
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

  // Writes a message item for any role. The metadata names the model as origin for the assistant
  // and the client for all other roles. counted is false for context that the client adds itself,
  // so messages_ does not include it, even when its role is "user".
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

  // Writes an event, which has no metadata and takes no item number. answer relies on that when it
  // refers back to the message it has just written.
  void event(std::string_view type, const std::function<void(JsonOut&)>& body) {
    JsonOut j(sink_.text());
    open(j, "event_msg");
    j.str("type", type);
    body(j);
    close(j, false, false);
  }

  // A response item of the model's that the reader keeps: a tool call or its output. body writes
  // the payload's members (and draws what it draws after the line's time).
  void kept_item(const std::function<void(JsonOut&)>& body) {
    // The line is opened before body runs, so body must write only payload members and must not
    // start another line.
    JsonOut j(sink_.text());
    open(j, "response_item");
    body(j);
    close(j, true, true);
    ++messages_;
  }
  // arguments is JSON text but is written as a string, so it gets escaped once more. call_id has
  // to be the one given to the matching output.
  void function_call(std::string_view name, const std::string& arguments,
                     const std::string& call_id) {
    kept_item([&](JsonOut& j) {
      j.str("type", "function_call")
          .str("name", name)
          .str("arguments", arguments)
          .str("call_id", call_id);
    });
  }
  void function_call_output(const std::string& call_id, const std::string& output) {
    kept_item([&](JsonOut& j) {
      j.str("type", "function_call_output").str("call_id", call_id).str("output", output);
    });
  }

  // A shell call's arguments, JSON text inside a JSON string: every quote and backslash of the
  // command doubled up.
  std::string shell_arguments(const std::string& command) {
    std::string arguments;
    JsonOut a(arguments);
    // A quote in the command gets one backslash here, and when function_call writes the result as
    // a string, that backslash and the quote are each escaped again, which makes three backslashes
    // before the quote.
    a.object().array("command").str("bash").str("-lc").str(command).end_array();
    a.str("workdir", info_.cwd).num("timeout_ms", 10000).end_object();
    return arguments;
  }

  // The user's prompt and the event that reports it.
  void user_prompt(const std::string& prompt) {
    // The prompt is thus in the rollout twice, once as the item and once in the event, but only
    // the item is counted.
    message("user", "input_text", prompt, true);
    event("user_message",
          [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
  }

  // Writes a full turn of up to eight steps. Each one reasons and reports tokens, each but the
  // last uses a tool, and the last always answers.
  void turn(bool first) override {
    begin_turn(first);
    user_prompt(t_.prose(size(40, 6000)));
    const std::uint64_t steps = r_.between(1, 8);
    std::string last_text;
    // The size is checked only between steps. If the target is reached early, the turn closes with
    // the latest answer given so far, or with none, in which case last_text is still empty and the
    // closing event holds null.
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

  // A small turn: reasoning and a tool call are optional here, but the token count and one short
  // answer are always written.
  void short_turn(bool first) override {
    begin_turn(first);
    user_prompt(t_.short_prose());
    if (r_.chance(50)) reasoning();
    if (r_.chance(10)) tool_round();
    token_count();
    short_answer();
  }

  // Puts one giant text into the rollout, as the prompt, as a tool's samples or as a command's
  // output, depending on the shape. It passes false to begin_turn, so the records meant for a
  // session's first turn are not forced, and the list of tools is not written.
  void giant_turn() override {
    begin_turn(false);
    // Room for the lines around the giant text and after it (a few KB).
    constexpr std::uint64_t RESERVE = 5000;
    if (shape_ == Shape::giant_user_text) {
      std::string prompt;
      t_.pasted_text(prompt, giant_bytes(RESERVE), false);
      // Without the "user_message" event, which some rollouts hold: the text is there once.
      message("user", "input_text", prompt, true);
    } else {
      const bool samples = shape_ == Shape::tiny_values;
      user_prompt(samples ? t_.samples_prompt() : t_.log_prompt());
      reasoning();
      // One id ties together the call, the end event where there is one, and the output, so it is
      // drawn ahead of all of them.
      const std::string call_id = t_.token("call_", 16);
      if (samples) {
        const std::string channel = t_.identifier();
        function_call("mcp__sensors__read_samples", channel_input(channel), call_id);
        // The MCP call's end event carries the tool's structured result; the output line, the
        // text the model reads.
        const Samples read = read_samples(r_, giant_bytes(RESERVE), channel);
        event("mcp_tool_call_end", [&](JsonOut& j) {
          j.str("call_id", call_id)
              .object("result")
              .object("structuredContent")
              .raw("samples", read.values)
              .end_object()
              .end_object();
        });
        function_call_output(call_id, read.text);
      } else {
        function_call("shell", shell_arguments("cat " + t_.log_path()), call_id);
        // Codex keeps about 40 KB of a long output (its head and tail); the whole of it here, as
        // a reader may still meet it.
        std::string log;
        t_.log_text(log, giant_bytes(RESERVE), false, ms_);
        function_call_output(call_id, log);
      }
    }
    // All shapes meet again here, so the giant text is always followed by some ordinary lines and
    // a proper end of turn.
    reasoning();
    token_count();
    short_answer();
  }

  // A short answer that ends the turn.
  void short_answer() {
    // Kept in a variable because end_turn repeats it as the turn's last message.
    const std::string text = t_.prose(size(20, 200));
    answer(text);
    end_turn(text);
  }

  // The assistant's message and the events that report it.
  void answer(const std::string& text) {
    message("assistant", "output_text", text, true);
    event("agent_message", [&](JsonOut& j) { j.str("message", text); });
    event("item_completed", [&](JsonOut& j) {
      // The message above took the current item number and moved item_ on, and the event in
      // between used none, so one less is the message's own. With item_ at 7, the message becomes
      // it_7, item_ turns 8 and this writes it_7.
      j.str("item_id", "it_" + std::to_string(item_ - 1)).str("turn_id", turn_id_);
    });
  }

  // A turn's context and opening records, up to its prompt.
  void begin_turn(bool first) {
    // A version 7 UUID starts with a millisecond time. The clock is read here before open moves
    // it, so the id is never later than the turn's first line.
    turn_id_ = uuid_v7(r_, ms_);
    {
      // The block closes this line before event begins the next one in the same buffer.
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
    // On the first turn the test stops at first, so no chance is drawn. Later turns do draw, and
    // repeat the settings and the developer messages now and then.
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
    // The tool list is written on the first turn and not repeated.
    if (first) additional_tools();
    // This message has the user's role but is written by the client, so it is not counted.
    // Anything that looks for the real prompt by role alone would meet this one first.
    if (first || r_.chance(20)) {
      message(
          "user", "input_text",
          "<environment_context>\n  <cwd>" + info_.cwd +
              "</cwd>\n  <approval_policy>on-request</approval_policy>\n  <sandbox_mode>workspace-write</sandbox_mode>\n  <network_access>restricted</network_access>\n  <shell>bash</shell>\n</environment_context>",
          false);
    }
    // Written after the context and before the prompt. It takes an item number like other response
    // items but is not counted as a message.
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
      // The file paths are drawn anew and have no tie to the files that the turn's tools touched.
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
    // A turn ends with exactly one of these two events. The aborted one leaves out the last
    // message, even if the turn did answer.
    if (r_.chance(5)) {
      event("turn_aborted",
            [&](JsonOut& j) { j.str("turn_id", turn_id_).str("reason", "interrupted"); });
    } else {
      event("task_complete", [&](JsonOut& j) {
        j.str("turn_id", turn_id_).str_or_null("last_agent_message", last_text);
      });
    }
  }

  // Lists the tools in a single item, each with its own drawn description but the same parameter
  // schema of a required path and an optional limit.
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
    // The drawn base64 is added after this prefix, so every such item starts with the same
    // characters.
    std::string encrypted = "gAAAAA";
    t_.base64(encrypted, size(300, 6000));
    // Drawn last part first, as always (see sessions.h).
    const std::string body = t_.prose(size(40, 800));
    // The title is drawn after the body although it stands before it in the text, so swapping
    // these two lines would change the output for a given seed.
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
    // Takes an item number but, unlike a tool call, does not add to messages_.
    close(j, true, true);
  }

  // Writes one tool use, picked by weight: 60 for a shell command, 28 for a patch, 6 for a web
  // search and 6 for a docs search. A draw of 90 fails the tests against 60 and 88 and gives the
  // web search, which is a single item without an output. The other kinds write a call and its
  // output and so add two to messages_.
  void tool_round() {
    const std::string call_id = t_.token("call_", 16);
    const std::uint64_t kind = r_.below(100);
    if (kind < 60) {
      std::string command;
      if (r_.chance(50)) {
        // Drawn last part first, as always (see sessions.h).
        const std::string path = t_.file_path();
        const std::string word = t_.identifier();
        command = std::string(t_.either("rg -n \"", "rg -n '")) + word +
                  std::string(t_.either("\\(\" ", "[(]' ")) + path;
      } else {
        const std::string path = t_.file_path();
        const std::uint64_t last_line = r_.between(20, 400);
        // With last_line at 120 this gives sed -n '1,120p' and the path, which prints the first
        // 120 lines.
        command = "sed -n '1," + std::to_string(last_line) + "p' " + path;
      }
      function_call("shell", shell_arguments(command), call_id);
      kept_item([&](JsonOut& j) {
        j.str("type", "function_call_output").str("call_id", call_id);
        // The output takes one of two forms, an array of two text parts, with the exit code apart
        // from the output, or one plain string, so both occur under the same item type.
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
      });
    } else if (kind < 88) {
      std::string patch = "*** Begin Patch\n*** Update File: " + t_.file_path() + "\n@@\n";
      std::string body = t_.code(size(60, 8000));
      // Turns the drawn code into patch lines by putting a marker before each. For a body of "a",
      // newline, "b", newline, start goes 0, 2, 4 and stops at the size, giving two lines. Without
      // a final newline, stop is set to the size, start ends one past it and the last line is
      // still kept. An empty line becomes a bare marker.
      for (std::size_t start = 0; start < body.size();) {
        std::size_t stop = body.find('\n', start);
        if (stop == std::string::npos) stop = body.size();
        // Indexes the literal to pick one character: 0 for an added line, 1 for a removed one and
        // 2, the space, for context.
        patch.push_back("+- "[r_.below(3)]);
        patch.append(body, start, stop - start).push_back('\n');
        start = stop + 1;
      }
      patch.append("*** End Patch\n");
      kept_item([&](JsonOut& j) {
        j.str("type", "custom_tool_call")
            .str("status", "completed")
            .str("call_id", call_id)
            .str("name", "apply_patch")
            .str("input", patch);
      });
      kept_item([&](JsonOut& j) {
        const std::string updated = t_.file_path();
        // Codex reports in JSON text; plain ASCII texts take the report's own text instead.
        j.str("type", "custom_tool_call_output")
            .str("call_id", call_id)
            .str("output",
                 shape_ == Shape::ascii
                     ? "Success. Updated the following files:\nM " + updated + "\n"
                     : "{\"output\":\"Success. Updated the following files:\\nM " + updated +
                           "\\n\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.0}}");
      });
    } else if (kind < 94) {
      kept_item([&](JsonOut& j) {
        j.str("type", "web_search_call")
            .str("status", "completed")
            .object("action")
            .str("type", "search")
            .str("query", t_.prose(size(10, 100)))
            .end_object();
      });
    } else {
      // The tool's own arguments form an object inside this one, and the whole is then passed on
      // as text, to be escaped again when the call is written.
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
      function_call("mcp__docs__search", arguments, call_id);
      kept_item([&](JsonOut& j) {
        j.str("type", "function_call_output")
            .str("call_id", call_id)
            .str("output", t_.prose(size(60, 12000)));
      });
    }
  }

  // Reports token use after a step as an event and, now and then, as a usage record of its own as
  // well.
  void token_count() {
    // Drawn outside the event so that both records give the same input figure. Cached input is
    // half of it, rounded down, and the total adds the limit of the output draw: an input of
    // 100001 gives 50000 cached and 109001 in total in the event.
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

  // Read only by session_meta, to decide whether the opening line carries the long instructions.
  bool base_instructions_;
  // The number of the next line, whatever its type. It is not reset between turns.
  std::int64_t ordinal_ = 0;
  // The number of the next item with metadata. It trails ordinal_, as events and context lines do
  // not use it.
  std::uint64_t item_ = 0;
  std::string turn_id_;
};

}  // namespace

// A new maker for each call starts the ordinals and item numbers at 0 for every rollout.
Written write_codex(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                    bool base_instructions, Shape shape, LineSink& sink) {
  return CodexMaker(random, info, target_bytes, base_instructions, shape, sink).run();
}

}  // namespace driftbox::bench
