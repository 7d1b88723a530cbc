// Claude Code transcripts drawn from a seed: the line kinds, key orders and nesting the tool
// writes, with the records it keeps around the conversation.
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

// Writes one Claude Code session as JSON lines, with all content and all choices drawn from the
// session's random source. A turn writes the prompt, then request records followed by assistant
// and tool lines, then its closing records. Conversation lines form a chain through parent_, which
// holds the uuid of the latest main line, while a side conversation keeps a chain of its own in
// side_parent_. The clock ms_ moves on with each timestamp. begin_turn must run before a turn's
// lines and request_lines before an assistant line, since these set the ids and counters that the
// later lines carry.
class ClaudeMaker final : public SessionMaker {
 public:
  using SessionMaker::SessionMaker;

 private:
  void opening() override { line_permission_mode(); }

  // Moves the session clock on by 3 to 2500 ms and then formats it, so a call is a step in time as
  // well as a draw. Calling it once more, or in another place, shifts every later timestamp and
  // every later random choice.
  std::string now() {
    ms_ += static_cast<std::int64_t>(r_.between(3, 2500));
    return iso_time(ms_);
  }

  // The members every conversation line ends with.
  void tail(JsonOut& j) {
    // These come last because key order is part of what is being imitated. The caller still has to
    // close the object and end the line.
    j.str("userType", "external")
        .str("entrypoint", "cli")
        .str("cwd", info_.cwd)
        .str("sessionId", info_.id)
        .str("version", "2.1.347")
        .str("gitBranch", "main");
  }
  // parentUuid, isSidechain (and the agent for side conversations), promptId.
  std::string head(JsonOut& j, bool sidechain) {
    // The reference picks which chain this line joins, so the code below updates the main chain or
    // the side chain without a second branch.
    std::string& parent = sidechain ? side_parent_ : parent_;
    // The old parent has to be written before it is replaced below. An empty parent stands for a
    // line that starts its chain.
    j.object().str_or_null("parentUuid", parent).flag("isSidechain", sidechain);
    if (sidechain) j.str("agentId", agent_id_);
    j.str("promptId", prompt_id_);
    std::string uuid = uuid_v4(r_);
    // From here the chain's field holds this line's own uuid, which is why callers write "uuid"
    // from parent_ or side_parent_ after calling head. With parent_ at A, the line gets parentUuid
    // A and a new uuid B, and the next line gets parentUuid B.
    parent = uuid;
    return uuid;
  }

  // Writes a record outside the conversation chain: type first, the members from body, then
  // sessionId. It neither reads nor changes parent_ and leaves messages_ alone, so such records
  // can go between any two conversation lines, but not inside one that is still open, as all lines
  // are built in sink_.text().
  void simple_line(std::string_view type, const std::function<void(JsonOut&)>& body) {
    JsonOut j(sink_.text());
    j.object().str("type", type);
    body(j);
    j.str("sessionId", info_.id).end_object();
    sink_.end_line();
  }

  void line_permission_mode() {
    simple_line("permission-mode", [](JsonOut& j) { j.str("permissionMode", "default"); });
  }

  // A new prompt id; the turn's lines count from 0.
  void begin_turn() {
    // Both fields reach the turn's lines through head, user_prompt, close_assistant and
    // tool_round, so this has to come before the first of them.
    prompt_id_ = uuid_v4(r_);
    turn_position_ = 0;
  }

  // Now and then, the queue's records of a prompt typed while the model was busy.
  void maybe_queued(const std::string& prompt) {
    if (r_.chance(30)) {
      // The prompt text goes into the enqueue record in full, so a queued prompt is in the session
      // at least twice. giant_turn leaves this method out for that reason.
      simple_line("queue-operation", [&](JsonOut& j) {
        j.str("operation", "enqueue").str("timestamp", now()).str("content", prompt);
      });
      simple_line("queue-operation",
                  [&](JsonOut& j) { j.str("operation", "dequeue").str("timestamp", now()); });
    }
  }

  // Writes a full turn of up to eight steps, each one a request with its answer. Every step but
  // the last runs a tool, and the last always ends in text. With three steps drawn, that gives two
  // tool rounds and then a closing answer.
  void turn(bool /*first*/) override {
    begin_turn();
    std::string prompt = t_.prose(size(40, 6000));
    maybe_queued(prompt);
    // This line comes before the prompt and moves parent_, so the prompt then has the meta line as
    // its parent.
    if (r_.chance(8)) meta_user_line();
    user_prompt(prompt);
    if (r_.chance(40)) attachment();
    // Comes after the prompt and any attachment, because it takes its messageId from whatever
    // parent_ holds at that point.
    file_history_snapshot();
    const std::uint64_t steps = r_.between(1, 8);
    // The size is checked between steps, not within one, so a step may run past the target. When
    // the target stops the loop early, the last step never runs and the turn can end on a tool
    // result without a closing answer.
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      request_lines();
      if (r_.chance(60)) assistant_thinking();
      const bool last = step + 1 == steps;
      if (last || r_.chance(45)) assistant_text();
      if (!last) tool_round();
      if (r_.chance(5)) system_line();
    }
    turn_records(prompt);
  }

  // The records that close a turn: cost, latch and mode now and then, the last prompt always.
  void turn_records(const std::string& prompt) {
    // Each optional record makes its chance draw even when nothing is written, and its values are
    // drawn only when it is. Reordering these records therefore changes the rest of the session
    // for the same seed.
    if (r_.chance(50)) {
      simple_line("cost-state", [&](JsonOut& j) {
        // raw is used because fraction already gives the number as text, and str would put quotes
        // around it.
        j.raw("costUSD", fraction(r_.below(500000)))
            .num("totalInputTokens", static_cast<std::int64_t>(r_.below(900000)))
            .num("totalOutputTokens", static_cast<std::int64_t>(r_.below(90000)))
            .num("durationMs", static_cast<std::int64_t>(r_.below(9000000)))
            .str("timestamp", now());
      });
    }
    if (r_.chance(30))
      simple_line("atis-latch",
                  [&](JsonOut& j) { j.flag("latched", r_.chance(50)).str("timestamp", now()); });
    if (r_.chance(20)) simple_line("mode", [](JsonOut& j) { j.str("mode", "normal"); });
    // Only a prefix of the prompt goes in here, so a giant prompt is not stored a second time at
    // the end of its turn.
    simple_line("last-prompt", [&](JsonOut& j) { j.str("lastPrompt", utf8_prefix(prompt, 120)); });
  }

  // A small turn with at most one tool round. It has no thinking line, attachment or system line,
  // and no check against the target size.
  void short_turn(bool /*first*/) override {
    begin_turn();
    const std::string prompt = t_.short_prose();
    maybe_queued(prompt);
    user_prompt(prompt);
    file_history_snapshot();
    request_lines();
    // A tool result is answered by a new request, so request_lines runs again and the answer gets
    // a new message id, with its block index back at 0.
    if (r_.chance(10)) {
      tool_round();
      request_lines();
    }
    {
      // The block ends the writer's life before turn_records starts the next line in the same
      // buffer.
      JsonOut j(sink_.text());
      open_assistant(j, false);
      finish_text(j, t_.short_prose());
    }
    turn_records(prompt);
  }

  // Room for the lines around the giant text and after it (a tool call, the answer, the request
  // records; a few KB).
  static constexpr std::uint64_t RESERVE = 6000;

  // Puts one giant text into the session, where the shape says: in the prompt itself, in a sensor
  // tool's samples, or, for any other shape, in the output of a shell command. The lines around it
  // are the usual ones of a turn, with the optional records before the answer left out.
  void giant_turn() override {
    begin_turn();
    std::string prompt;
    if (shape_ == Shape::giant_user_text) {
      // No queued copy of this prompt: the text is in the session once.
      t_.pasted_text(prompt, giant_bytes(RESERVE), false);
      user_prompt(prompt);
      file_history_snapshot();
    } else {
      const bool samples = shape_ == Shape::tiny_values;
      prompt = samples ? t_.samples_prompt() : t_.log_prompt();
      user_prompt(prompt);
      file_history_snapshot();
      request_lines();
      assistant_thinking();
      // The call is built here, after the thinking line is finished, and handed over complete.
      // tool_round then writes it as it would an ordinary drawn call.
      tool_round(samples ? samples_call() : log_call());
    }
    request_lines();
    assistant_text();
    turn_records(prompt);
  }

  // Writes the user's line and counts it as a message. The content is usually a plain string, but
  // becomes an array of a text part and an image part when a screenshot goes along, so both forms
  // occur in a session.
  void user_prompt(const std::string& prompt) {
    JsonOut j(sink_.text());
    head(j, false);
    j.str("type", "user").object("message").str("role", "user");
    if (r_.chance(4)) {
      // A pasted screenshot next to the text.
      j.array("content").object().str("type", "text").str("text", prompt).end_object();
      std::string data;
      t_.base64(data, size(2000, 120000));
      j.object()
          .str("type", "image")
          .object("source")
          .str("type", "base64")
          .str("media_type", "image/png")
          .str("data", data)
          .end_object()
          .end_object()
          .end_array();
    } else {
      j.str("content", prompt);
    }
    // Closes "message"; what follows belongs to the line itself. sentAtMs comes after the
    // timestamp because now() moves ms_, so both name the same instant. turnPosition is a literal
    // 0 and does not advance turn_position_.
    j.end_object()
        .str("uuid", parent_)
        .str("timestamp", now())
        .str("permissionMode", "default")
        .str("promptSource", "typed")
        .num("sentAtMs", ms_)
        .str("rowSource", "live")
        .str("turnOrigin", "user")
        .str("turnPromptId", prompt_id_)
        .num("turnPosition", 0);
    tail(j);
    j.end_object();
    sink_.end_line();
    ++messages_;
  }

  // Writes a slash command as a user line marked isMeta. It joins the chain and counts as a
  // message like a typed prompt, but has no turn or source members.
  void meta_user_line() {
    JsonOut j(sink_.text());
    head(j, false);
    // Drawn last part first, as always (see sessions.h).
    const std::string message = t_.prose(size(20, 300));
    // C++ does not fix the order in which the operands of + are evaluated, so drawing into named
    // strings first keeps the result the same for a seed whichever compiler is used.
    const std::string command = t_.identifier();
    std::string text = "<command-name>/" + command + "</command-name>\n<command-message>" +
                       message + "</command-message>\n<command-args></command-args>";
    j.str("type", "user")
        .object("message")
        .str("role", "user")
        .str("content", text)
        .end_object()
        .flag("isMeta", true)
        .str("uuid", parent_)
        .str("timestamp", now());
    tail(j);
    j.end_object();
    sink_.end_line();
    ++messages_;
  }

  // Writes an attachment into the main chain without counting it as a message. It does not use
  // head because the line has no promptId, so it has to do the linking itself: old parent first,
  // new uuid near the end.
  void attachment() {
    JsonOut j(sink_.text());
    j.object()
        .str_or_null("parentUuid", parent_)
        .flag("isSidechain", false)
        .str("type", "attachment");
    j.object("attachment");
    if (r_.chance(50)) {
      j.str("type", "nested_memory")
          .str("path", info_.cwd + "/CLAUDE.md")
          .str("content", "# notes\n" + t_.prose(size(100, 3000)));
    } else {
      j.str("type", "hook_additional_context")
          .str("hookName", "SessionStart")
          .array("content")
          .str(t_.prose(size(40, 600)))
          .end_array();
    }
    j.end_object();
    // From here the next conversation line, usually the first assistant line, hangs off the
    // attachment rather than the prompt.
    parent_ = uuid_v4(r_);
    j.str("uuid", parent_).str("timestamp", now());
    tail(j);
    j.end_object();
    sink_.end_line();
  }

  // Writes a snapshot record that points at the latest main line but is not part of the chain, so
  // parent_ stays as it is.
  void file_history_snapshot() {
    JsonOut j(sink_.text());
    // The same id goes into the record and the snapshot inside it, so it is settled once. A fresh
    // one is drawn only if no conversation line has been written yet.
    const std::string message_id = parent_.empty() ? uuid_v4(r_) : parent_;
    j.object()
        .str("type", "file-history-snapshot")
        .str("messageId", message_id)
        .object("snapshot")
        .str("messageId", message_id)
        .object("trackedFileBackups");
    // Zero to four files. With none, trackedFileBackups stays an empty object and isSnapshotUpdate
    // is false. With two, the backup names end in @v1 and @v2 and the versions are 1 and 2.
    const std::uint64_t files = r_.below(5);
    for (std::uint64_t i = 0; i < files; ++i) {
      j.object(t_.file_path())
          .str("backupFileName", t_.hex(16) + "@v" + std::to_string(i + 1))
          .num("version", static_cast<std::int64_t>(i + 1))
          .str("backupTime", now())
          .end_object();
    }
    // The first end closes trackedFileBackups, the second the snapshot and the third the line, so
    // the timestamp lands in the snapshot and the flag beside it.
    j.end_object()
        .str("timestamp", now())
        .end_object()
        .flag("isSnapshotUpdate", files > 0)
        .end_object();
    sink_.end_line();
  }

  // Writes the records of one model request and sets up the ids for its answer. All the records
  // share request_ref_, and the assistant lines that follow repeat it, which is how an answer can
  // be matched to its request.
  void request_lines() {
    request_ref_ = t_.token("req_", 24);
    simple_line("api-request-route", [&](JsonOut& j) {
      j.str("requestRef", request_ref_)
          .str("route", "messages")
          .str("region", "default")
          .str("timestamp", now());
    });
    simple_line("api-request-shape", [&](JsonOut& j) {
      j.str("requestRef", request_ref_)
          .object("shape")
          .num("messages", static_cast<std::int64_t>(r_.between(1, 400)))
          .num("tools", 18)
          .num("systemBlocks", 3)
          .array("cacheBreakpoints")
          .num(2)
          .num(static_cast<std::int64_t>(r_.between(3, 400)))
          .end_array()
          .end_object()
          .str("timestamp", now());
    });
    simple_line("api-request", [&](JsonOut& j) {
      j.str("requestRef", request_ref_)
          .str("model", "claude-sonnet-4-5")
          .num("messageCount", static_cast<std::int64_t>(r_.between(1, 400)))
          .str("timestamp", now());
    });
    if (r_.chance(25)) {
      simple_line("api-request-blob", [&](JsonOut& j) {
        j.str("requestRef", request_ref_)
            .str("blobRef", t_.token("blob_", 20))
            .num("bytes", static_cast<std::int64_t>(r_.below(4000000)))
            .str("sha256", t_.hex(64))
            .str("timestamp", now());
      });
    }
    // Assistant lines up to the next request share this message id and are told apart by their
    // block index. Thinking, text and a tool call after one request get 0, 1 and 2.
    message_id_ = t_.token("msg_01", 22);
    block_index_ = 0;
  }

  // Opens an assistant line up to the content array; close_assistant finishes it.
  void open_assistant(JsonOut& j, bool sidechain) {
    head(j, sidechain);
    j.object("message")
        .str("id", message_id_)
        .str("type", "message")
        .str("role", "assistant")
        .str("model", "claude-sonnet-4-5")
        .array("content");
  }
  // Finishes what open_assistant began, so both must get the same value for sidechain, or the line
  // would carry the uuid of the other chain. An empty stop_reason is written as null. The usage
  // figures are drawn for each line and are not worked out from its text.
  void close_assistant(JsonOut& j, bool sidechain, std::string_view stop_reason) {
    j.end_array()
        .str_or_null("stop_reason", stop_reason)
        .null("stop_sequence")
        .object("usage")
        .num("input_tokens", static_cast<std::int64_t>(r_.between(1, 40)))
        .num("cache_creation_input_tokens", static_cast<std::int64_t>(r_.below(5000)))
        .num("cache_read_input_tokens", static_cast<std::int64_t>(r_.below(200000)))
        .num("output_tokens", static_cast<std::int64_t>(r_.below(4000)))
        .str("service_tier", "standard")
        .end_object()
        .end_object();
    // This is the only place where the two counters advance, once for each assistant line.
    // turn_position_ runs on through the turn, while block_index_ starts again with each request.
    j.num("apiBlockIndex", block_index_++)
        .str("requestRef", request_ref_)
        .str("requestedModel", "claude-sonnet-4-5")
        .flag("promptCacheRequested", true)
        .str("effort", "medium")
        .null("perTurnEffort")
        .str("madeBy", "model")
        .str("type", "assistant")
        .str("uuid", sidechain ? side_parent_ : parent_)
        .str("timestamp", now())
        .str("turnPromptId", prompt_id_)
        .num("turnPosition", turn_position_++);
    tail(j);
    j.end_object();
    sink_.end_line();
  }

  // Writes a thinking block as a line of its own, always with a null stop reason. It joins the
  // chain but is not counted in messages_.
  void assistant_thinking() {
    JsonOut j(sink_.text());
    open_assistant(j, false);
    std::string signature;
    // The signature is drawn before the thinking text, although it is written after it. Moving
    // this draw into the chain below would change the output for a given seed.
    t_.base64(signature, r_.between(200, 1200));
    j.object()
        .str("type", "thinking")
        .str("thinking", t_.prose(size(80, 8000)))
        .str("signature", signature)
        .end_object();
    close_assistant(j, false, "");
  }

  void assistant_text() {
    JsonOut j(sink_.text());
    open_assistant(j, false);
    std::string text = t_.prose(size(20, 4000));
    // A fenced code block sometimes follows the prose, so the text holds the newlines and
    // backquotes that real answers put through JSON escaping.
    if (r_.chance(30)) {
      text.append("\n\n```\n");
      t_.code(text, size(80, 3000));
      text.append("```\n");
    }
    finish_text(j, text);
  }

  // The text block of an opened assistant line, and the line's end.
  void finish_text(JsonOut& j, const std::string& text) {
    j.object().str("type", "text").str("text", text).end_object();
    // The stop reason is drawn after the text has been written. short_turn also ends its answer
    // through here, so each plain answer is counted once.
    close_assistant(j, false, r_.chance(50) ? "end_turn" : "");
    ++messages_;
  }

  // All that tool_round needs for a call and its result. input and use_result go into the line
  // unescaped and so must be complete JSON, while result is plain text that gets escaped on
  // writing.
  struct ToolCall {
    std::string name;
    std::string input;   // JSON text of the input object
    std::string result;  // the result text
    bool result_array = false;
    bool is_error = false;
    std::string use_result;  // JSON text of toolUseResult, or empty
  };

  // Picks a tool by weight and makes up its input, its result and, for Bash, Read and Edit, a
  // structured copy of the result. No line is written here, so the call can be drawn in full
  // before its line is opened.
  ToolCall draw_call() {
    ToolCall call;
    std::string input;
    JsonOut in(input);
    std::string extra;
    JsonOut ex(extra);
    const std::uint64_t kind = r_.below(100);
    if (kind < 35) {
      call.name = "Bash";
      const std::string quote(t_.either("\"", "'"));
      std::string command;
      if (r_.chance(50)) {
        // Drawn last part first, as always (see sessions.h).
        const std::string path = t_.file_path();
        const std::string word = t_.identifier();
        command = "grep -rn " + quote + word + quote + " " + path + " | head -n 20";
      } else {
        command = "cd " + info_.cwd + " && make test 2>&1 | tail -n 40";
      }
      in.object().str("command", command).str("description", t_.prose(size(10, 80)));
      if (r_.chance(30)) in.num("timeout", 120000);
      in.end_object();
      call.result = t_.terminal(size(60, 40000));
      // The output is stored a second time as stdout, so an ordinary Bash result takes about twice
      // its length in the transcript.
      ex.object()
          .str("stdout", call.result)
          .str("stderr", "")
          .flag("interrupted", false)
          .flag("isImage", false)
          .end_object();
    } else if (kind < 55) {
      call.name = "Read";
      const std::string path = info_.cwd + "/" + t_.file_path();
      in.object().str("file_path", path);
      if (r_.chance(30))
        in.num("offset", static_cast<std::int64_t>(r_.between(1, 400))).num("limit", 200);
      in.end_object();
      t_.numbered_file(call.result, size(100, 30000));
      // The file text is repeated here as well. The line counts are drawn and do not count the
      // lines in it.
      ex.object()
          .str("type", "text")
          .object("file")
          .str("filePath", path)
          .str("content", call.result)
          .num("numLines", static_cast<std::int64_t>(r_.between(1, 400)))
          .num("startLine", 1)
          .num("totalLines", static_cast<std::int64_t>(r_.between(1, 2000)))
          .end_object()
          .end_object();
    } else if (kind < 70) {
      call.name = "Edit";
      const std::string path = info_.cwd + "/" + t_.file_path();
      // Both texts are kept in variables because the input and the structured result have to show
      // the same edit.
      const std::string old_text = t_.code(size(20, 2000));
      const std::string new_text = t_.code(size(20, 2500));
      in.object()
          .str("file_path", path)
          .str("old_string", old_text)
          .str("new_string", new_text)
          .flag("replace_all", false)
          .end_object();
      call.result =
          "The file " + path +
          " has been updated. Here's the result of running `cat -n` on a snippet of the edited file:\n";
      // The numbered snippet goes into the same string as the sentence before it, so the header
      // has to be set first.
      t_.numbered_file(call.result, size(100, 3000));
      ex.object()
          .str("filePath", path)
          .str("oldString", old_text)
          .str("newString", new_text)
          .str("originalFile", t_.code(size(200, 12000)))
          .array("structuredPatch")
          .object()
          .num("oldStart", static_cast<std::int64_t>(r_.between(1, 300)))
          .num("oldLines", 4)
          .num("newStart", static_cast<std::int64_t>(r_.between(1, 300)))
          .num("newLines", 5)
          .array("lines")
          .str(" " + t_.identifier())
          .str("-" + t_.identifier())
          .str("+" + t_.identifier())
          .end_array()
          .end_object()
          .end_array()
          .flag("userModified", false)
          .flag("replaceAll", false)
          .end_object();
    } else if (kind < 78) {
      call.name = "Write";
      const std::string path = info_.cwd + "/" + t_.file_path();
      in.object().str("file_path", path).str("content", t_.code(size(200, 25000))).end_object();
      call.result = "File created successfully at: " + path;
    } else if (kind < 86) {
      call.name = "Grep";
      in.object()
          .str("pattern", std::string(t_.either("fn\\s+", "fn +")) + t_.identifier() +
                              std::string(t_.either("\\(", "[(]")))
          .str("path", info_.cwd + "/src")
          .str("output_mode", "content")
          .flag("-n", true)
          .flag("-i", r_.chance(30))
          .num("head_limit", 50)
          .end_object();
      call.result = t_.terminal(size(40, 6000));
      // Makes tool_round send the result as an array of text parts rather than a bare string.
      call.result_array = true;
    } else if (kind < 93) {
      call.name = "TodoWrite";
      in.object().array("todos");
      const std::uint64_t n = r_.between(1, 8);
      for (std::uint64_t i = 0; i < n; ++i) {
        const char* const STATUS[] = {"pending", "in_progress", "completed"};
        in.object()
            .str("content", t_.prose(size(10, 120)))
            .str("status", pick(r_, STATUS))
            .str("activeForm", t_.prose(size(10, 80)))
            .end_object();
      }
      in.end_array().end_object();
      call.result =
          "Todos have been modified successfully. Ensure that you continue to use the todo list to track your progress. Please proceed with the current tasks if applicable";
    } else {
      call.name = r_.chance(50) ? "WebFetch" : "mcp__docs__search";
      // Drawn last part first, as always (see sessions.h).
      const std::string query = t_.identifier();
      const std::string page = t_.identifier();
      in.object()
          .str("url", "https://docs.example.org/" + page + "?q=" + query)
          .str("prompt", t_.prose(size(20, 300)))
          .object("options")
          .flag("cache", true)
          .array("formats")
          .str("markdown")
          .str("text")
          .end_array()
          .end_object()
          .end_object();
      call.result = t_.prose(size(100, 12000));
      call.result_array = true;
    }
    call.is_error = r_.chance(4);
    // An error replaces the result drawn above, goes out as a plain string and drops the
    // structured copy, so that toolUseResult cannot show a success beside it. The input stays, as
    // the call itself was still made.
    if (call.is_error) {
      call.result = "<tool_use_error>" + t_.prose(size(20, 300)) + "</tool_use_error>";
      call.result_array = false;
      extra.clear();
    }
    call.input = std::move(input);
    call.use_result = std::move(extra);
    return call;
  }

  // The tiny-values shape's call: an MCP tool's structured result, which Claude Code keeps in
  // "toolUseResult" beside the text the model reads.
  ToolCall samples_call() {
    ToolCall call;
    call.name = "mcp__sensors__read_samples";
    const std::string channel = t_.identifier();
    call.input = channel_input(channel);
    // The channel from the input is passed on, so the call and its samples name the same one.
    // values is inserted as ready JSON, and text becomes the result the model reads.
    const Samples samples = read_samples(r_, giant_bytes(RESERVE), channel);
    JsonOut result(call.use_result);
    result.object().str("channel", channel).raw("samples", samples.values).end_object();
    call.result = samples.text;
    return call;
  }

  // The giant-tool-result shape's call: a shell command prints a giant log. Claude Code copies a
  // result into "toolUseResult" as well (and keeps an output this big in a file of its own, with
  // a preview in the transcript); one copy here, so that the giant text is the session's size and
  // a reader meets it once, in the line's message.
  ToolCall log_call() {
    ToolCall call;
    call.name = "Bash";
    JsonOut in(call.input);
    in.object()
        .str("command", "cat " + t_.log_path())
        .str("description", "Show the import log")
        .end_object();
    t_.log_text(call.result, giant_bytes(RESERVE), false, ms_);
    return call;
  }

  // The call is drawn before the other overload draws its tool id, and before any line is open.
  void tool_round() { tool_round(draw_call()); }

  void tool_round(ToolCall call) {
    const std::string tool_id = t_.token("toolu_01", 22);
    {
      // The inner block finishes the assistant's line before the result line, or a side
      // conversation, starts in the same buffer.
      JsonOut j(sink_.text());
      open_assistant(j, false);
      j.object()
          .str("type", "tool_use")
          .str("id", tool_id)
          .str("name", call.name)
          .key("input")
          .raw(call.input)
          .end_object();
      close_assistant(j, false, "tool_use");
      ++messages_;
    }
    // head will overwrite parent_ for the result line, so the uuid of the calling line is saved
    // first. If the call's line is A and the result's is B, the result is written with parentUuid
    // A, uuid B and sourceToolAssistantUUID A.
    const std::string assistant_uuid = parent_;
    // A side conversation may sit between the call and its result. It must be complete before the
    // result line opens, and as it moves only side_parent_, the result still has the call as its
    // parent.
    if (r_.chance(5)) sidechain();
    JsonOut j(sink_.text());
    head(j, false);
    j.str("type", "user")
        .object("message")
        .str("role", "user")
        .array("content")
        .object()
        .str("tool_use_id", tool_id)
        .str("type", "tool_result");
    // Both content forms carry the same kind of text. The array form may get a second text part,
    // so joining the parts gives more than call.result.
    if (call.result_array) {
      j.array("content").object().str("type", "text").str("text", call.result).end_object();
      if (r_.chance(30))
        j.object().str("type", "text").str("text", t_.prose(size(20, 400))).end_object();
      j.end_array();
    } else {
      j.str("content", call.result);
    }
    j.flag("is_error", call.is_error).end_object().end_array().end_object();
    j.str("uuid", parent_)
        .str("timestamp", now())
        .str("permissionMode", "default")
        .str("promptSource", "tool")
        .num("sentAtMs", ms_)
        .str("rowSource", "live")
        .str("turnOrigin", "tool")
        .str("turnPromptId", prompt_id_)
        .num("turnPosition", turn_position_);
    if (!call.use_result.empty()) j.key("toolUseResult").raw(call.use_result);
    j.str("sourceToolAssistantUUID", assistant_uuid);
    tail(j);
    j.end_object();
    sink_.end_line();
    ++messages_;
  }

  // A subagent's lines, which the reader leaves out.
  void sidechain() {
    agent_id_ = t_.hex(8);
    // Clearing this makes the agent's first line the root of a new chain, with a null parent,
    // instead of continuing an earlier agent's.
    side_parent_.clear();
    const std::uint64_t lines = r_.between(2, 6);
    for (std::uint64_t i = 0; i < lines; ++i) {
      JsonOut j(sink_.text());
      // Even lines are the agent's prompts and odd ones its answers, so three lines end on a user
      // line. None of them adds to messages_.
      if (i % 2 == 0) {
        head(j, true);
        j.str("type", "user")
            .object("message")
            .str("role", "user")
            .str("content", t_.prose(size(40, 2000)))
            .end_object()
            .str("uuid", side_parent_)
            .str("timestamp", now());
        tail(j);
        j.end_object();
        sink_.end_line();
      } else {
        open_assistant(j, true);
        j.object().str("type", "text").str("text", t_.prose(size(40, 3000))).end_object();
        close_assistant(j, true, "end_turn");
      }
    }
  }

  // Writes an informational line into the main chain, linking it by hand as attachment does. The
  // next conversation line has it as parent, but it is not counted as a message.
  void system_line() {
    JsonOut j(sink_.text());
    j.object()
        .str_or_null("parentUuid", parent_)
        .flag("isSidechain", false)
        .str("type", "system")
        .str("subtype", "informational")
        .str("content", t_.prose(size(20, 400)))
        .str("level", "info")
        .flag("isMeta", false);
    parent_ = uuid_v4(r_);
    j.str("uuid", parent_).str("timestamp", now());
    tail(j);
    j.end_object();
    sink_.end_line();
  }

  // Empty until the first main conversation line, which therefore gets a null parent. It lives on
  // across turns, so the whole session is one chain.
  std::string parent_;
  std::string side_parent_;
  std::string agent_id_;
  std::string prompt_id_;
  // Set by request_lines together with message_id_, and used until the next request replaces both.
  std::string request_ref_;
  std::string message_id_;
  std::int64_t turn_position_ = 0;
  std::int64_t block_index_ = 0;
};

}  // namespace

// The maker lives for this one call, so the chains, ids and counters start empty for each session.
Written write_claude(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                     Shape shape, LineSink& sink) {
  return ClaudeMaker(random, info, target_bytes, shape, sink).run();
}

}  // namespace driftbox::bench
