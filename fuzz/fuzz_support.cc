// Shared helpers of the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "base/text.h"
#include "json/json.h"
#include "json/json_scan.h"
#include "resolution/resolution.h"
#include "tools/registry.h"

namespace driftbox::fuzz {

namespace fs = std::filesystem;

namespace {

// The text with control bytes, backslashes and bytes above 0x7E escaped, cut to a size that
// keeps the report readable.
std::string escaped(std::string_view text) {
  constexpr std::size_t SHOWN = 2000;
  std::string out;
  // The limit counts input bytes, not output: an escape can take four characters, so 2000
  // unprintable bytes give up to 8000 characters.
  for (std::size_t i = 0; i < text.size() && i < SHOWN; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative: they would count as control
    // bytes, and %02X would print them sign-extended, cut off by the small buffer.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      // A real line break follows the visible escape, so multi-line input keeps its layout in the
      // report.
      out += "\\n\n";
    } else if (c < 0x20 || c > 0x7E) {
      // Backslash, x, two digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (text.size() > SHOWN) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

fs::path make_scratch_folder() {
  const char* base = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both lead to /tmp. mkdtemp replaces the six X's in place, so
  // after the call pattern holds the name of the folder made.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/driftbox-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder", pattern);
  return pattern;
}

}  // namespace

// The remainder by four picks the form: sizes 0 and 1 ask for the wide one, 2 and 3 for the usual
// one, 4 for the wide one again. Each form thus meets both even and odd sizes, and
// json_line_fuzz.cc picks the bytes after a line by that parity.
void take_scan_form(std::size_t size) { json::scan::take_wide_scan(size % 4 < 2); }

void fail(std::string_view what, std::string_view detail) {
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(stderr, "\n==== property broken: %.*s\n", static_cast<int>(what.size()),
               what.data());
  if (!detail.empty()) std::fprintf(stderr, "%s\n", escaped(detail).c_str());
  std::fflush(stderr);
  // abort runs no atexit handlers, so the scratch folder and the files that broke the property
  // stay on disk.
  std::abort();
}

const fs::path& scratch_folder() {
  static const fs::path folder = [] {
    fs::path made = make_scratch_folder();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_folder(), ignored);
    });
    return made;
  }();
  return folder;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  // A folder that already exists is no error here, so targets can call this for every input.
  fs::create_directories(path.parent_path(), error);
  if (error) fail("cannot create the input's folder", path.string() + ": " + error.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the one test below covers a failed open, write or flush;
  // testing before the close could miss a full disk.
  out.close();
  if (!out) fail("cannot write the input file", path.string());
}

void remove_tree(const fs::path& path) {
  std::error_code error;
  // A path that does not exist is not an error: remove_all then just removes nothing.
  fs::remove_all(path, error);
  if (error) fail("cannot remove a written tree", path.string() + ": " + error.message());
}

// Both parts are views into input, so its bytes must outlive them. Only the first separator cuts:
// "a|b|c" at "|" gives "a" and "b|c". "a|" gives an empty second part with has_second true, which
// differs from "a", where it is false.
Parts split_at(std::string_view input, std::string_view separator) {
  const std::size_t at = input.find(separator);
  if (at == std::string_view::npos) return {input, {}, false};
  return {input.substr(0, at), input.substr(at + separator.size()), true};
}

void check_transcript(const Transcript& transcript, std::string_view tool) {
  require(transcript.source_tool == tool, "source_tool is not the reading tool",
          transcript.source_tool);
  require(is_valid_utf8(transcript.session_id), "session id is not UTF-8", transcript.session_id);
  require(is_valid_utf8(transcript.cwd), "cwd is not UTF-8", transcript.cwd);
  for (const Message& message : transcript.messages) {
    // message.text is held in its written, escaped form, so blankness is judged on what it stands
    // for.
    require(!is_blank(plain_text(message.text)), "a kept message is blank", message.text);
    require(is_blank_written(message.text) == is_blank(plain_text(message.text)),
            "blankness differs between the written and the plain form", message.text);
    require(is_valid_utf8(message.text), "a message text is not UTF-8", message.text);
    require(is_valid_utf8(message.timestamp), "a timestamp is not UTF-8", message.timestamp);
    // Texts are carried in the one written form: escaping what they stand for gives them back.
    for (std::string_view written : {message.text, message.timestamp}) {
      std::string again;
      json::append_escaped_piece(plain_text(written), again);
      require(again == written && json::is_compact_escaped(written),
              "a text is not in its written form", written);
    }
  }
}

void check_read_outcome(const Result<Transcript>& read, std::string_view input,
                        std::string_view allowed_error) {
  if (!is_valid_utf8(input)) {
    require(!read.has_value(), "a file that is not UTF-8 was read");
    // Only the end of the message is compared, so whatever precedes it may vary.
    require(read.error().message.ends_with(": stream did not contain valid UTF-8"),
            "wrong error for a file that is not UTF-8", read.error().message);
    return;
  }
  if (read.has_value()) return;
  // With the default empty allowed_error, every failure on UTF-8 input aborts, even one whose
  // message is empty. error() may be called here because a successful read has already returned.
  require(!allowed_error.empty() && read.error().message == allowed_error,
          "a UTF-8 file failed to read", read.error().message);
}

namespace {

std::string describe(const Message& message) {
  return std::string(message.role == Role::User ? "user" : "assistant") + " " +
         std::string(message.timestamp) + ": " + std::string(message.text);
}

// The index detect_tool finds, or its error, as text.
std::string detected(const fs::path& path) {
  const Result<std::size_t> index = detect_tool(all_tools(), path);
  // The prefix keeps an error from ever equalling an index, so callers can compare outcomes as
  // plain strings.
  return index ? std::to_string(*index) : "error: " + index.error().message;
}

// Aborts unless both reads ended alike: the same error, or the same transcript.
void same_outcome(const Result<Transcript>& quick, const Result<Transcript>& full) {
  if (quick.has_value() != full.has_value()) {
    // Exactly one side failed, and error() is valid only on that side.
    fail("the read succeeds only one way", quick ? full.error().message : quick.error().message);
  }
  if (!quick) {
    require(quick.error().message == full.error().message, "the read error differs",
            quick.error().message + "\n" + full.error().message);
    return;
  }
  require(quick->session_id == full->session_id, "the session id differs", quick->session_id);
  require(quick->cwd == full->cwd, "the cwd differs", quick->cwd + "\n" + full->cwd);
  // This must come before the loop, which indexes both lists by the quick one's size.
  require(quick->messages.size() == full->messages.size(), "the number of messages differs");
  for (std::size_t i = 0; i < quick->messages.size(); ++i) {
    const Message& a = quick->messages[i];
    const Message& b = full->messages[i];
    require(a.text == b.text && a.timestamp == b.timestamp && a.role == b.role,
            "a message differs from the full parse's", describe(a) + "\n" + describe(b));
  }
}

}  // namespace

// The file at path must still hold the bytes that quick was read from, since it is read again
// under each setting. The full parse is the reference for every comparison.
void check_same_as_full_parse(const Tool& tool, const fs::path& path,
                              const Result<Transcript>& quick) {
  // quick is what the readers made as they are; read again with every line scanned quickly
  // (fuzz inputs are short: the readers parse them fully) and with none.
  Result<Transcript> scanned = Error{""};
  std::string scanned_tool;
  {
    // The setting is tied to this block, so the read and the recognition both belong inside it.
    // The object needs a name: an unnamed one would be destroyed at the end of its own statement.
    const json::ParsingScope all_quick(json::Parsing::quick);
    scanned = tool.read_transcript(path);
    scanned_tool = detected(path);
  }
  // And with room for only a few values per line: lines of more go to the full parse, as lines
  // whose values the system has no memory for do. Arrays are folded from their second scalar on.
  Result<Transcript> limited = Error{""};
  std::string limited_tool;
  {
    const json::ParsingScope all_quick(json::Parsing::quick);
    const json::QuickScanLimit few(8);
    const json::QuickScanFolding folding(2);
    limited = tool.read_transcript(path);
    limited_tool = detected(path);
  }
  // Result has no default constructor, so an empty error fills the variable until the block
  // assigns the read.
  Result<Transcript> full = Error{""};
  std::string full_tool;
  {
    const json::ParsingScope reference(json::Parsing::full);
    full = tool.read_transcript(path);
    full_tool = detected(path);
  }
  same_outcome(quick, full);
  same_outcome(scanned, full);
  same_outcome(limited, full);
  require(scanned_tool == full_tool && limited_tool == full_tool,
          "recognition differs from the full parse's",
          scanned_tool + "\n" + limited_tool + "\n" + full_tool);
  // This last recognition runs outside the blocks above, under the settings quick was read with.
  require(detected(path) == full_tool, "recognition differs from the full parse's");
}

}  // namespace driftbox::fuzz
