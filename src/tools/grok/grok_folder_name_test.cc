// Project folder names: encoding working directories and decoding the names back.
#include "tools/grok/grok_folder_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace driftbox::grok {
namespace {

struct NameCase {
  std::string input;
  std::string expected;
};

TEST(GrokFolderName, DecodesEscapesAndLeavesEverythingElse) {
  const std::vector<NameCase> cases = {
      {"%2Fhome%2Fuser%2Fmy%20app", "/home/user/my app"},
      {"%2fsrv%2Fapp", "/srv/app"},  // either case of hex digit
      {"%C3%A9", "\xC3\xA9"},
      {"%FF", "\xEF\xBF\xBD"},  // a byte that is not UTF-8 on its own
      {"%C3", "\xEF\xBF\xBD"},  // an incomplete sequence
      {"100%", "100%"},
      {"a%2", "a%2"},
      {"%zz1", "%zz1"},
      {"%+A", "%+A"},
      {"%%41", "%A"},    // the first "%" stays; the scan goes on at the next byte
      {"%252F", "%2F"},  // decoded once only
      {"%00x", std::string("\0x", 2)},
      {"", ""},
      {"plain-name_1.2~", "plain-name_1.2~"},
      // A broken byte of the name itself is replaced before decoding, so the escape after it
      // cannot complete it into a character.
      {"\xC3%A9", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xC3\xA9%2F", "caf\xC3\xA9/"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decode_project_folder_name(c.input), c.expected);
  }
}

TEST(GrokFolderName, EncodesEveryByteButUnreservedOnes) {
  const std::vector<NameCase> cases = {
      {"/home/user/my app", "%2Fhome%2Fuser%2Fmy%20app"},
      {"a-b_c.d~e", "a-b_c.d~e"},
      {"AZaz09", "AZaz09"},
      {"\xC3\xA9", "%C3%A9"},  // hex digits uppercase
      {"", ""},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"../x", "..%2Fx"},
      {"./", ".%2F"},
      {"%", "%25"},
      {"it's;$x", "it%27s%3B%24x"},
      {std::string("\x01\x7F", 2), "%01%7F"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(encode_project_folder_name(c.input), c.expected);
  }
}

TEST(GrokFolderName, DecodingUndoesEncoding) {
  std::vector<std::string> directories = {
      "/home/user/my app", ".", "..", "../x", "", "/tmp/\xC3\xA9t\xC3\xA9 %41/\xF0\x9F\x98\x80"};
  // Every ASCII character, control characters included.
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii.push_back(static_cast<char>(c));
  directories.push_back(ascii);
  for (const std::string& directory : directories) {
    SCOPED_TRACE(directory);
    const std::string name = encode_project_folder_name(directory);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(decode_project_folder_name(name), directory);
  }
}

}  // namespace
}  // namespace driftbox::grok
