// Grok chat histories drawn from a seed (non-ASCII written as \u escapes, as the tool does), and
// the summary.json beside them.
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

class GrokMaker final : public SessionMaker {
 public:
  using SessionMaker::SessionMaker;

 private:
  void opening() override {
    // Grok writes non-ASCII as \u escapes, so its lines exercise the parser's unescaping.
    JsonOut j(sink_.text(), true);
    j.object()
        .str("type", "system")
        .str("content", "You are a coding assistant working in the user's project at " + info_.cwd +
                            ". " + t_.prose(size(400, 4000)))
        .end_object();
    sink_.end_line();
  }

  // The time that passes before the user's next prompt, and before the model's next record.
  void prompt_time() { ms_ += static_cast<std::int64_t>(r_.between(5000, 600000)); }
  void reply_time() { ms_ += static_cast<std::int64_t>(r_.between(500, 20000)); }

  void turn(bool /*first*/) override {
    prompt_time();
    {
      // Drawn in the order of the record's parts: the prompt, then now and then a second part.
      const std::string prompt = t_.prose(size(40, 6000));
      std::string second;
      if (r_.chance(20)) second = t_.prose(size(20, 800));
      user_record(prompt, second);
    }
    const std::uint64_t steps = r_.between(1, 8);
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      reply_time();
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

  void short_turn(bool /*first*/) override {
    prompt_time();
    user_record(t_.short_prose());
    if (r_.chance(10)) {
      reply_time();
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

  void giant_turn() override {
    prompt_time();
    // Room for the records around the giant text and after it.
    constexpr std::uint64_t RESERVE = 2000;
    if (shape_ == Shape::giant_user_text) {
      std::string prompt;
      t_.pasted_text(prompt, giant_bytes(RESERVE), true);
      user_record(prompt);
    } else {
      const bool samples = shape_ == Shape::tiny_values;
      user_record(samples ? t_.samples_prompt() : t_.log_prompt());
      reply_time();
      const std::string id = t_.token("call_", 12);
      if (samples) {
        const std::string channel = t_.identifier();
        assistant_call(id, "read_samples", channel_input(channel));
        // The tool's structured result beside the text the model reads.
        const Samples read = read_samples(r_, giant_bytes(RESERVE), channel);
        tool_result(id, read.text, read.values);
      } else {
        std::string arguments;
        JsonOut a(arguments);
        a.object()
            .str("path", "logs")
            .str("command", "cat " + t_.log_path())
            .num("timeout", 120)
            .end_object();
        assistant_call(id, "run_command", arguments);
        std::string log;
        t_.log_text(log, giant_bytes(RESERVE), true, ms_);
        tool_result(id, log);
      }
    }
    answer();
  }

  // An assistant record of one tool call and no text.
  void assistant_call(const std::string& id, std::string_view name, const std::string& arguments) {
    JsonOut j(sink_.text(), true);
    j.object().str("type", "assistant").str("content", "").array("tool_calls");
    call_entry(j, id, name, arguments);
    j.end_array().end_object();
    sink_.end_line();
    ++messages_;
  }

  // One entry of an assistant record's "tool_calls".
  static void call_entry(JsonOut& j, const std::string& id, std::string_view name,
                         const std::string& arguments) {
    j.object().str("id", id).str("name", name).str("arguments", arguments).end_object();
  }

  // The result of the call with this id; samples: the values of a structured result beside the
  // text, or none.
  void tool_result(const std::string& id, const std::string& content,
                   std::string_view samples = {}) {
    JsonOut k(sink_.text(), true);
    k.object().str("type", "tool_result").str("tool_call_id", id).str("content", content);
    if (!samples.empty()) k.object("structured_content").raw("samples", samples).end_object();
    k.end_object();
    sink_.end_line();
    ++messages_;
  }

  // A user record of a text part, and of a second one unless second is empty.
  void user_record(const std::string& text, const std::string& second = {}) {
    JsonOut j(sink_.text(), true);
    j.object().str("type", "user").array("content");
    j.object().str("type", "text").str("text", text).end_object();
    if (!second.empty()) j.object().str("type", "text").str("text", second).end_object();
    j.end_array().end_object();
    sink_.end_line();
    ++messages_;
  }

  // A short reply without tool calls.
  void answer() {
    reply_time();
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
    call_entry(j, id, name, arguments);
    return id;
  }

  // The tool_result records for the calls with these ids.
  void tool_results(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      tool_result(id, r_.chance(50) ? t_.terminal(size(40, 30000)) : t_.code(size(40, 20000)));
    }
  }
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
