// The cut of long tool text, on arbitrary UTF-8. The input is also placed behind ASCII filler so
// that its own characters straddle the limit, where the cut must find a character boundary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "transcript/tool_text.h"

using namespace driftbox;

namespace {

void check_cut(const std::string& text) {
  const std::string cut = truncate_tool_text(text);
  fuzz::require(is_valid_utf8(cut), "cut text is not UTF-8", cut);
  fuzz::require(cut.size() <= TOOL_TEXT_LIMIT + TRUNCATION_MARKER.size(), "cut text is too long",
                cut);
  if (text.size() <= TOOL_TEXT_LIMIT) {
    fuzz::require(cut == text, "a short text was changed", text);
    return;
  }
  fuzz::require(cut.ends_with(TRUNCATION_MARKER), "a cut text lacks the marker", cut);
  const std::string_view kept =
      std::string_view(cut).substr(0, cut.size() - TRUNCATION_MARKER.size());
  fuzz::require(text.starts_with(kept), "a cut text is not a prefix of the input", cut);
  // A UTF-8 character has at most four bytes, so a cut backs up by three at most.
  fuzz::require(kept.size() + 3 >= TOOL_TEXT_LIMIT, "the cut kept too little", cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Arbitrary bytes become valid UTF-8 the way paths do; the first byte picks how far before the
  // limit the input starts.
  const std::string text = lossy_utf8(fuzz::input_text(data + 1, size - 1));
  check_cut(text);
  const std::size_t lead = data[0] % 32;
  std::string placed(TOOL_TEXT_LIMIT - lead, 'a');
  placed += text;
  check_cut(placed);
  return 0;
}
