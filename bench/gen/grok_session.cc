// Grok chat histories drawn from a seed (non-ASCII written as \u escapes, as the tool does), and
// the summary.json beside them.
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

class GrokMaker {
 public:
  GrokMaker(Random& random, const SessionInfo& info, std::uint64_t target, Shape shape,
            LineSink& sink)
      : r_(random),
        t_(random, style_of(shape)),
        info_(info),
        sink_(sink),
        target_(target),
        ms_(info.start_ms),
        cap_(text_cap(shape, target)),
        shape_(shape) {}

  Written run() {
    {
      // Grok writes non-ASCII as \u escapes, so its lines exercise the parser's unescaping.
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "system")
          .str("content", "You are a coding assistant working in the user's project at " +
                              info_.cwd + ". " + t_.prose(size(400, 4000)))
          .end_object();
      sink_.end_line();
    }
    if (giant_line(shape_)) {
      for (int i = 0; i < TURNS_BEFORE_GIANT; ++i) short_turn();
      giant_turn();
    } else if (shape_ == Shape::tiny_lines) {
      do short_turn();
      while (sink_.bytes() < target_);
    } else {
      do turn();
      while (sink_.bytes() < target_);
    }
    return Written{messages_, ms_};
  }

 private:
  std::size_t size(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::size_t>(std::min(r_.spread(lo, hi), cap_));
  }

  void turn() {
    ms_ += static_cast<std::int64_t>(r_.between(5000, 600000));
    {
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "user")
          .array("content")
          .object()
          .str("type", "text")
          .str("text", t_.prose(size(40, 6000)))
          .end_object();
      if (r_.chance(20))
        j.object().str("type", "text").str("text", t_.prose(size(20, 800))).end_object();
      j.end_array().end_object();
      sink_.end_line();
      ++messages_;
    }
    const std::uint64_t steps = r_.between(1, 8);
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      const bool last = step + 1 == steps;
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "assistant")
          .str("content", last || r_.chance(60) ? t_.prose(size(20, 4000)) : "");
      std::vector<std::string> ids;
      if (!last) {
        j.array("tool_calls");
        const std::uint64_t calls = r_.chance(80) ? 1 : r_.between(2, 3);
        for (std::uint64_t c = 0; c < calls; ++c) ids.push_back(tool_call(j));
        j.end_array();
      }
      j.end_object();
      sink_.end_line();
      ++messages_;
      tool_results(ids);
      if (r_.chance(8)) {
        // The tool's own reminder: a user record the reader leaves out.
        JsonOut k(sink_.text(), true);
        k.object()
            .str("type", "user")
            .str("synthetic_reason", "context_reminder")
            .array("content")
            .object()
            .str("type", "text")
            .str("text", "<system-reminder>The file " + t_.file_path() +
                             " has changed on disk since it was last read.</system-reminder>")
            .end_object()
            .end_array()
            .end_object();
        sink_.end_line();
      }
    }
  }

  // A prompt and an answer of 20-200 bytes each, now and then one tool call between them (with
  // texts as short).
  void short_turn() {
    ms_ += static_cast<std::int64_t>(r_.between(5000, 600000));
    user_record(t_.prose(r_.between(20, 200)));
    if (r_.chance(10)) {
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "assistant")
          .str("content", r_.chance(60) ? t_.prose(size(20, 200)) : "")
          .array("tool_calls");
      const std::vector<std::string> ids{tool_call(j)};
      j.end_array().end_object();
      sink_.end_line();
      ++messages_;
      tool_results(ids);
    }
    answer();
  }

  // The turn that holds nearly all the history: a giant pasted prompt, or a short prompt whose
  // one command prints a giant log; then a short answer.
  void giant_turn() {
    ms_ += static_cast<std::int64_t>(r_.between(5000, 600000));
    // Room for the records around the giant text and after it.
    constexpr std::uint64_t RESERVE = 2000;
    if (shape_ == Shape::giant_user_text) {
      std::string prompt;
      t_.pasted_text(prompt, giant_budget(target_, sink_.bytes(), RESERVE), true);
      user_record(prompt);
    } else if (shape_ == Shape::tiny_values) {
      user_record("Plot last night's sensor samples. " + t_.prose(r_.between(20, 200)));
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      const std::string id = t_.token("call_", 12);
      const std::string channel = t_.identifier();
      std::string arguments;
      JsonOut a(arguments);
      a.object().str("channel", channel).end_object();
      {
        JsonOut j(sink_.text(), true);
        j.object()
            .str("type", "assistant")
            .str("content", "")
            .array("tool_calls")
            .object()
            .str("id", id)
            .str("name", "read_samples")
            .str("arguments", arguments)
            .end_object()
            .end_array()
            .end_object();
        sink_.end_line();
        ++messages_;
      }
      // The tool's structured result beside the text the model reads.
      std::string samples;
      const std::uint64_t count =
          append_tiny_values(r_, giant_budget(target_, sink_.bytes(), RESERVE), samples);
      JsonOut k(sink_.text(), true);
      k.object()
          .str("type", "tool_result")
          .str("tool_call_id", id)
          .str("content", samples_read(count, channel))
          .object("structured_content")
          .raw("samples", samples)
          .end_object()
          .end_object();
      sink_.end_line();
      ++messages_;
    } else {
      user_record("The import job died overnight. " + t_.prose(r_.between(20, 200)));
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      const std::string id = t_.token("call_", 12);
      std::string arguments;
      JsonOut a(arguments);
      a.object()
          .str("path", "logs")
          .str("command", "cat logs/" + t_.identifier() + ".log")
          .num("timeout", 120)
          .end_object();
      {
        JsonOut j(sink_.text(), true);
        j.object()
            .str("type", "assistant")
            .str("content", "")
            .array("tool_calls")
            .object()
            .str("id", id)
            .str("name", "run_command")
            .str("arguments", arguments)
            .end_object()
            .end_array()
            .end_object();
        sink_.end_line();
        ++messages_;
      }
      std::string log;
      t_.log_text(log, giant_budget(target_, sink_.bytes(), RESERVE), true, ms_);
      JsonOut k(sink_.text(), true);
      k.object()
          .str("type", "tool_result")
          .str("tool_call_id", id)
          .str("content", log)
          .end_object();
      sink_.end_line();
      ++messages_;
    }
    answer();
  }

  void user_record(const std::string& text) {
    JsonOut j(sink_.text(), true);
    j.object()
        .str("type", "user")
        .array("content")
        .object()
        .str("type", "text")
        .str("text", text)
        .end_object()
        .end_array()
        .end_object();
    sink_.end_line();
    ++messages_;
  }

  // A short reply without tool calls.
  void answer() {
    ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
    JsonOut j(sink_.text(), true);
    j.object().str("type", "assistant").str("content", t_.prose(size(20, 200))).end_object();
    sink_.end_line();
    ++messages_;
  }

  // One entry of an assistant record's "tool_calls"; returns its id.
  std::string tool_call(JsonOut& j) {
    std::string id = t_.token("call_", 12);
    std::string arguments;
    JsonOut a(arguments);
    const char* const TOOLS[] = {"read_file", "edit_file", "run_command", "search", "write_file"};
    std::string_view name = pick(r_, TOOLS);
    a.object().str("path", t_.file_path());
    if (name == "edit_file" || name == "write_file") {
      a.str("old", t_.code(size(20, 1500))).str("new", t_.code(size(20, 3000)));
    } else if (name == "run_command") {
      a.str("command", t_.either("make test && echo \"done ✅\"", "make test && echo done"))
          .num("timeout", 120);
    }
    a.end_object();
    j.object().str("id", id).str("name", name).str("arguments", arguments).end_object();
    return id;
  }

  // The tool_result records for the calls with these ids.
  void tool_results(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      JsonOut k(sink_.text(), true);
      k.object()
          .str("type", "tool_result")
          .str("tool_call_id", id)
          .str("content", r_.chance(50) ? t_.terminal(size(40, 30000)) : t_.code(size(40, 20000)))
          .end_object();
      sink_.end_line();
      ++messages_;
    }
  }

  Random& r_;
  TextMaker t_;
  const SessionInfo& info_;
  LineSink& sink_;
  std::uint64_t target_;
  std::int64_t ms_;
  std::uint64_t cap_;
  Shape shape_;
  std::uint64_t messages_ = 0;
};

}  // namespace

Written write_grok(Random& random, const SessionInfo& info, std::uint64_t target_bytes, Shape shape,
                   LineSink& sink) {
  return GrokMaker(random, info, target_bytes, shape, sink).run();
}

std::string grok_summary(Random& random, const SessionInfo& info, const Written& written,
                         std::uint64_t records, Shape shape) {
  TextMaker t(random, style_of(shape));
  std::string out;
  std::string summary = t.prose(40);
  // Pretty-printed with two spaces, as Grok keeps it.
  out = "{\n  \"info\": {\n    \"cwd\": ";
  append_json_text(out, info.cwd, false);
  out += ",\n    \"id\": ";
  append_json_text(out, info.id, false);
  out += "\n  },\n  \"session_summary\": ";
  append_json_text(out, summary, false);
  out += ",\n  \"created_at\": \"" + iso_time(info.start_ms) + "\",\n  \"updated_at\": \"" +
         iso_time(written.end_ms) + "\",\n  \"num_messages\": " + std::to_string(records) +
         ",\n  \"num_chat_messages\": " + std::to_string(written.messages) +
         ",\n  \"current_model_id\": \"grok-4\",\n  \"chat_format_version\": 1\n}";
  return out;
}

}  // namespace driftbox::bench
