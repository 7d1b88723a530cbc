// Micro-benchmarks of the JSON layer on realistic session lines, in bytes per second: the UTF-8
// check of a whole file, parsing one line at a time in place, views by either parse, the compact
// writer, and the byte searches that find line ends and rollout words.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "gen/sessions.h"
#include "json/json.h"

namespace {

using driftbox::json::Value;
namespace gen = driftbox::bench;

enum class Kind { Claude, Codex, Grok, LongText, TinyValues };

constexpr std::uint64_t SAMPLE_BYTES = 8'000'000;

// A file's worth of lines with the parser's padding after the last one, and where each line is.
struct Sample {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // offset, length (without "\n")
  std::size_t bytes = 0;                                   // without the padding
};

Sample make_sample(Kind kind) {
  gen::Random random(42);
  gen::SessionInfo info{gen::uuid_v4(random), "/home/dev/café-site", 1736150400000};
  gen::LineSink sink;
  switch (kind) {
    case Kind::Claude:
      gen::write_claude(random, info, SAMPLE_BYTES, gen::Shape::mixed, sink);
      break;
    case Kind::Codex:
      gen::write_codex(random, info, SAMPLE_BYTES, true, gen::Shape::mixed, sink);
      break;
    case Kind::Grok: gen::write_grok(random, info, SAMPLE_BYTES, gen::Shape::mixed, sink); break;
    case Kind::TinyValues:
      // A few short lines and one of about four million single digits.
      gen::write_claude(random, info, SAMPLE_BYTES, gen::Shape::tiny_values, sink);
      break;
    case Kind::LongText: {
      // One huge pasted text: parsing is all string unescaping.
      std::string& line = sink.text();
      line = R"({"type":"user","message":{"role":"user","content":")";
      const std::string_view piece =
          R"(Line with \"quotes\", a back\\slash, a tab\t, caf\u00e9, é, 🚀 and \ud83d\ude80\n)";
      while (line.size() < SAMPLE_BYTES) line.append(piece);
      line.append(R"("},"sessionId":"x"})");
      sink.end_line();
      break;
    }
  }
  Sample sample;
  sample.text = sink.memory();
  sample.bytes = sample.text.size();
  for (std::size_t start = 0; start < sample.bytes;) {
    std::size_t end = sample.text.find('\n', start);
    if (end == std::string::npos) end = sample.bytes;
    sample.lines.emplace_back(start, end - start);
    start = end + 1;
  }
  sample.text.append(driftbox::json::PADDING, ' ');
  return sample;
}

const Sample& sample(Kind kind) {
  static const Sample samples[] = {make_sample(Kind::Claude), make_sample(Kind::Codex),
                                   make_sample(Kind::Grok), make_sample(Kind::LongText),
                                   make_sample(Kind::TinyValues)};
  return samples[static_cast<int>(kind)];
}

void utf8_check(benchmark::State& state, Kind kind) {
  const Sample& s = sample(kind);
  const std::string_view text(s.text.data(), s.bytes);
  for (auto _ : state) {
    bool valid = driftbox::is_valid_utf8(text);
    benchmark::DoNotOptimize(valid);
    if (!valid) state.SkipWithError("sample is not valid UTF-8");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}

void parse_lines(benchmark::State& state, Kind kind) {
  const Sample& s = sample(kind);
  driftbox::json::Parser parser;
  Value value;
  for (auto _ : state) {
    for (const auto& [offset, length] : s.lines) {
      if (!parser.parse_padded(s.text.data() + offset, length, value)) {
        state.SkipWithError("a sample line did not parse");
        return;
      }
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}

// A view of each line as the readers get one, by the quick scan or the full parse, with nothing
// read through it: what each costs on lines of every kind (why only long lines are scanned
// quickly by default).
void view_lines(benchmark::State& state, Kind kind, driftbox::json::Parsing parsing) {
  const Sample& s = sample(kind);
  driftbox::json::Parser parser(parsing);
  for (auto _ : state) {
    for (const auto& [offset, length] : s.lines) {
      const driftbox::json::View view = parser.view_padded(s.text.data() + offset, length);
      if (!view) {
        state.SkipWithError("a sample line did not parse");
        return;
      }
      benchmark::DoNotOptimize(view);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}

void compact_writer(benchmark::State& state, Kind kind) {
  const Sample& s = sample(kind);
  driftbox::json::Parser parser;
  std::vector<Value> values(s.lines.size());
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    if (!parser.parse_padded(s.text.data() + s.lines[i].first, s.lines[i].second, values[i])) {
      state.SkipWithError("a sample line did not parse");
      return;
    }
  }
  std::string out;
  std::size_t written = 0;
  for (auto _ : state) {
    out.clear();
    for (const Value& value : values) {
      driftbox::json::append_compact_json(value, out);
      out.push_back('\n');
    }
    benchmark::DoNotOptimize(out.data());
    written += out.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

// Every string in a value, keys left out: the texts that message lines are written from.
void collect_strings(const Value& value, std::vector<std::string>& strings) {
  if (const std::string* text = value.as_string()) {
    strings.push_back(*text);
  } else if (const driftbox::json::Array* array = value.as_array()) {
    for (const Value& element : *array) collect_strings(element, strings);
  } else if (const driftbox::json::Object* object = value.as_object()) {
    for (const auto& member : *object) collect_strings(member.second, strings);
  }
}

// Quoting and escaping alone, on the strings of the sample's lines (bytes written per second).
void string_writer(benchmark::State& state, Kind kind) {
  const Sample& s = sample(kind);
  driftbox::json::Parser parser;
  std::vector<std::string> strings;
  Value value;
  for (const auto& [offset, length] : s.lines) {
    if (!parser.parse_padded(s.text.data() + offset, length, value)) {
      state.SkipWithError("a sample line did not parse");
      return;
    }
    collect_strings(value, strings);
  }
  std::string out;
  std::size_t written = 0;
  for (auto _ : state) {
    out.clear();
    for (const std::string& text : strings) driftbox::json::append_json_string(text, out);
    benchmark::DoNotOptimize(out.data());
    written += out.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

// The last line feed of each 64 KB piece, as the JSON-lines reader searches each chunk it reads:
// through all of it on a long line, a few hundred bytes back on mixed lines.
void last_line_feed(benchmark::State& state, Kind kind) {
  const Sample& s = sample(kind);
  constexpr std::size_t PIECE = std::size_t{64} << 10;
  for (auto _ : state) {
    for (std::size_t at = 0; at + PIECE <= s.bytes; at += PIECE) {
      std::size_t found =
          driftbox::find_last_byte(std::string_view(s.text.data() + at, PIECE), '\n');
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (s.bytes / PIECE * PIECE)));
}

// Every place of a word in rollout text, as the Codex writer searches each rollout of the store
// for the lines that may hold its settings.
void word_search(benchmark::State& state, std::string_view word) {
  const Sample& s = sample(Kind::Codex);
  const std::string_view text(s.text.data(), s.bytes);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t at = driftbox::find_bytes(text, word, 0); at != std::string_view::npos;
         at = driftbox::find_bytes(text, word, at + 1)) {
      ++hits;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}

BENCHMARK_CAPTURE(utf8_check, claude, Kind::Claude)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(utf8_check, codex, Kind::Codex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(utf8_check, grok, Kind::Grok)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_lines, claude, Kind::Claude)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_lines, codex, Kind::Codex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_lines, grok, Kind::Grok)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse_lines, long_text, Kind::LongText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, claude_full, Kind::Claude, driftbox::json::Parsing::full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, claude_quick, Kind::Claude, driftbox::json::Parsing::quick)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, grok_full, Kind::Grok, driftbox::json::Parsing::full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, grok_quick, Kind::Grok, driftbox::json::Parsing::quick)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, long_text_full, Kind::LongText, driftbox::json::Parsing::full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, long_text_quick, Kind::LongText, driftbox::json::Parsing::quick)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, tiny_values_full, Kind::TinyValues, driftbox::json::Parsing::full)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(view_lines, tiny_values_quick, Kind::TinyValues, driftbox::json::Parsing::quick)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compact_writer, claude, Kind::Claude)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compact_writer, codex, Kind::Codex)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compact_writer, grok, Kind::Grok)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compact_writer, long_text, Kind::LongText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(string_writer, claude, Kind::Claude)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(string_writer, grok, Kind::Grok)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(last_line_feed, codex, Kind::Codex)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(last_line_feed, long_text, Kind::LongText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(word_search, session_meta, "session_meta")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
