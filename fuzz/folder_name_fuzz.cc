// Grok project folder names: any name decodes to UTF-8, and every UTF-8 working directory comes
// back unchanged from its encoded name, which never names the sessions root or its parent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text.h"
#include "fuzz_support.h"
#include "json/json.h"
#include "tools/grok/grok_folder_name.h"

using namespace driftbox;

namespace {

bool is_hex_upper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool is_kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Only kept characters and "%" with two uppercase hex digits.
bool is_encoded_form(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (is_kept(name[i])) continue;
    if (name[i] != '%' || i + 2 >= name.size() || !is_hex_upper(name[i + 1]) ||
        !is_hex_upper(name[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::input_text(data, size);

  const std::string decoded = grok::decode_project_folder_name(bytes);
  fuzz::require(is_valid_utf8(decoded), "a decoded name is not UTF-8", bytes);

  const std::string cwd = lossy_utf8(bytes);
  const std::string name = grok::encode_project_folder_name(cwd);
  fuzz::require(name != "." && name != "..", "an encoded name is . or ..", cwd);
  fuzz::require(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                "an encoded name holds a slash or NUL", cwd);
  fuzz::require(is_encoded_form(name), "an encoded name holds an unexpected character", name);
  fuzz::require(grok::decode_project_folder_name(name) == cwd,
                "a working directory did not come back from its folder name", cwd);
  return 0;
}
