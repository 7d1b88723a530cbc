// Percent-encoding of working directories into Grok project folder names, and its decoding.
#include "tools/grok/grok_folder_name.h"

#include "base/text.h"

namespace driftbox::grok {

namespace {

bool is_kept_byte(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_' || b == '~';
}

// The value of one hexadecimal digit, or -1 for any other byte.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string encode_project_folder_name(std::string_view cwd) {
  static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(cwd.size());
  for (const char c : cwd) {
    const auto b = static_cast<unsigned char>(c);
    if (is_kept_byte(b)) {
      name.push_back(c);
    } else {
      name.push_back('%');
      name.push_back(HEX_DIGITS[b >> 4]);
      name.push_back(HEX_DIGITS[b & 0x0F]);
    }
  }
  // As folder names, "." and ".." would be the sessions root itself and the folder above it.
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  return name;
}

std::string decode_project_folder_name(std::string_view name) {
  // Invalid bytes of the name itself become U+FFFD before decoding, so an escape can never
  // complete a broken sequence that the folder name held.
  const std::string text = lossy_utf8(name);
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return lossy_utf8(bytes);
}

}  // namespace driftbox::grok
