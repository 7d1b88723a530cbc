// A Codex rollout made of arbitrary bytes: reading it never crashes, a UTF-8 file reads unless
// it lacks a session meta line, and every kept message is non-blank UTF-8. Reading and recognising
// it with every line parsed fully gives the same outcome.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "tools/codex/codex_tool.h"

using namespace driftbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CodexTool tool;
  static const std::filesystem::path file =
      fuzz::scratch_folder() / "2025" / "06" / "01" /
      "rollout-2025-06-01T12-34-56-3b2f6c1e-9a4d-4c7e-8f21-5d0a7b9e4c13.jsonl";
  const std::string_view input = fuzz::input_text(data, size);
  fuzz::take_scan_form(size);
  fuzz::write_bytes(file, input);

  const Result<Transcript> read = tool.read_transcript(file);
  fuzz::check_read_outcome(read, input, "no session_meta line in codex rollout");
  if (read) fuzz::check_transcript(*read, "codex");
  fuzz::check_same_as_full_parse(tool, file, read);
  return 0;
}
