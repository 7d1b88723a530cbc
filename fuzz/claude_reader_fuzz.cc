// A Claude Code session file made of arbitrary bytes: reading it never crashes, a UTF-8 file
// always reads, and every kept message is non-blank UTF-8. Reading and recognising it with every
// line parsed fully gives the same outcome.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tools/claude/claude_tool.h"

using namespace driftbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ClaudeTool tool;
  static const std::filesystem::path file =
      fuzz::scratch_folder() / "projects" / "-tmp-x" / "9f1c.jsonl";
  const std::string_view input = fuzz::input_text(data, size);
  fuzz::take_scan_form(size);
  fuzz::write_bytes(file, input);

  const Result<Transcript> read = tool.read_transcript(file);
  fuzz::check_read_outcome(read, input);
  if (read) {
    fuzz::check_transcript(*read, "claude");
    fuzz::require(read->session_id == "9f1c", "the session id is not the file stem",
                  read->session_id);
  }
  fuzz::check_same_as_full_parse(tool, file, read);
  return 0;
}
