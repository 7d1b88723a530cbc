// A Grok session made of arbitrary bytes: the input is chat_history.jsonl, and when it holds the
// summary separator, the part after it is summary.json. Reading never crashes, a UTF-8 history
// always reads, and every kept message is non-blank UTF-8. Without a summary the working
// directory comes from the project folder's name. Reading and recognising it with every line
// parsed fully gives the same outcome.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "fuzz_support.h"
#include "tools/grok/grok_tool.h"

using namespace driftbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const GrokTool tool;
  static const std::filesystem::path session = fuzz::scratch_folder() / "proj%2Fx" / "sess";
  static const std::filesystem::path history = session / "chat_history.jsonl";
  static const std::filesystem::path summary = session / "summary.json";

  const fuzz::Parts parts = fuzz::split_at(fuzz::input_text(data, size), fuzz::SUMMARY_SEPARATOR);
  fuzz::take_scan_form(size);
  fuzz::write_bytes(history, parts.first);
  if (parts.has_second) {
    fuzz::write_bytes(summary, parts.second);
  } else {
    std::error_code ignored;
    std::filesystem::remove(summary, ignored);
  }

  const Result<Transcript> read = tool.read_transcript(history);
  fuzz::check_read_outcome(read, parts.first);
  if (read) {
    fuzz::check_transcript(*read, "grok");
    fuzz::require(read->session_id == "sess", "the session id is not the folder name",
                  read->session_id);
    if (!parts.has_second) {
      fuzz::require(read->cwd == "proj/x", "cwd without summary is not the decoded folder name",
                    read->cwd);
    }
  }
  fuzz::check_same_as_full_parse(tool, history, read);
  return 0;
}
