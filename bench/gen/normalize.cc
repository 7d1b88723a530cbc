// Makes a written session comparable across runs: every id and time stamp that driftbox drew
// while writing (those that no source file holds) becomes a placeholder, so only the bytes that
// follow from the source are left to compare.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const char USAGE[] =
    "usage: normalize --source FILE [--source FILE...] [--home DIR] [--stdin] FILE...\n"
    "  Prints standard input (with --stdin), then each FILE as \"### PATH\" and its content, with\n"
    "  every uuid that no source holds replaced by <uuid-N> (numbered by first appearance) and\n"
    "  every time stamp like 2025-01-06T08:00:00.000Z that no source holds replaced by <now>.\n"
    "  In paths and standard input, DIR becomes $HOME and the date parts of Codex names become\n"
    "  <day> and <clock>.\n";

constexpr std::string_view UUID = "hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh";
constexpr std::string_view STAMP = "dddd-dd-ddTdd:dd:dd.dddZ";
// Matches text such as 2025/01/06, while CLOCK matches 2025-01-06T08-00-00. CLOCK has hyphens
// where STAMP has colons, so no text fits both.
constexpr std::string_view DAY_FOLDERS = "dddd/dd/dd";
constexpr std::string_view CLOCK = "dddd-dd-ddTdd-dd-dd";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// 'h' stands for a lowercase hex digit, 'd' for a decimal digit, anything else for itself.
bool matches(std::string_view text, std::size_t at, std::string_view pattern) {
  // The subtraction is unsigned, so at must not exceed text.size(); a larger value would wrap
  // around and pass this check. Callers keep at inside the text.
  if (text.size() - at < pattern.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = text[at + k];
    const char p = pattern[k];
    if (p == 'h' ? !is_hex(c) : p == 'd' ? !is_digit(c) : c != p) return false;
  }
  return true;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "normalize: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Sources have to be added before any text is normalized, because a value is replaced only if it
// is missing from known_ at that moment. One object serves the whole run, so a uuid seen in
// standard input keeps its number in later paths and files.
class Normalizer {
 public:
  void add_source(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (matches(text, i, UUID)) {
        known_.emplace(text.substr(i, UUID.size()));
        // With the loop's own ++i this lands just behind the match, so scanning resumes after the
        // 36 characters of a uuid.
        i += UUID.size() - 1;
      } else if (matches(text, i, STAMP)) {
        known_.emplace(text.substr(i, STAMP.size()));
        i += STAMP.size() - 1;
      }
    }
  }

  void set_home(std::string home) { home_ = std::move(home); }

  // Copies the text in stretches: copied marks the first byte not yet written to out, and only a
  // replacement moves it. Text without a drawn value therefore comes back unchanged through the
  // final append.
  std::string content(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // Both patterns start with a hex or decimal digit, so any other character can be passed over
      // without trying them.
      if (!is_hex(c)) continue;
      std::string_view replacement;
      std::size_t length = 0;
      std::string numbered;
      if (matches(text, i, UUID)) {
        length = UUID.size();
        const std::string_view id = text.substr(i, length);
        if (known_.count(std::string(id)) == 0) {
          numbered = placeholder(id);
          replacement = numbered;
        }
      } else if (matches(text, i, STAMP)) {
        length = STAMP.size();
        if (known_.count(std::string(text.substr(i, length))) == 0) replacement = "<now>";
      }
      // A known value has a length but no replacement. It is skipped as a whole and its bytes stay
      // in the pending stretch, to be copied later.
      if (length == 0) continue;
      if (!replacement.empty()) {
        out.append(text.substr(copied, i - copied)).append(replacement);
        copied = i + length;
      }
      i += length - 1;
    }
    out.append(text.substr(copied));
    return out;
  }

  // A path or driftbox's printed lines: the home folder and the date parts of Codex names too.
  std::string path_text(std::string_view text) {
    std::string shown;
    std::size_t start = 0;
    // An empty home_ must not enter this loop: find would match it at start each time without
    // moving on.
    while (!home_.empty()) {
      const std::size_t at = text.find(home_, start);
      if (at == std::string_view::npos) break;
      shown.append(text.substr(start, at - start)).append("$HOME");
      start = at + home_.size();
    }
    // The date patterns run on the text with the home folder already replaced, so digits inside
    // that folder's name can't be taken for a date. Uuids and time stamps come last, through
    // content().
    shown.append(text.substr(start));
    std::string out;
    for (std::size_t i = 0; i < shown.size();) {
      if (matches(shown, i, CLOCK)) {
        out.append("<clock>");
        i += CLOCK.size();
      } else if (matches(shown, i, DAY_FOLDERS)) {
        out.append("<day>");
        i += DAY_FOLDERS.size();
      } else {
        out.push_back(shown[i++]);
      }
    }
    return content(out);
  }

 private:
  std::string placeholder(std::string_view id) {
    // The size is read before the insertion, so the first new id gets 1 and the next 2. For an id
    // already present try_emplace changes nothing and yields its old number.
    auto [it, added] = drawn_.try_emplace(std::string(id), drawn_.size() + 1);
    return "<uuid-" + std::to_string(it->second) + ">";
  }

  std::unordered_set<std::string> known_;
  std::unordered_map<std::string, std::size_t> drawn_;
  std::string home_;
};

}  // namespace

int main(int argc, char** argv) {
  Normalizer normalizer;
  bool from_stdin = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option given last, without its value, falls through to the usage branch and exit status
    // 2.
    if ((arg == "--source" || arg == "--home") && i + 1 < argc) {
      if (arg == "--source") {
        normalizer.add_source(read_all(argv[++i]));
      } else {
        normalizer.set_home(argv[++i]);
      }
    } else if (arg == "--stdin") {
      from_stdin = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fputs(USAGE, stderr);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  // Output starts only after all arguments are read, so --source and --home also apply to files
  // named before them. It is gathered in memory, so an unreadable file ends the program with
  // nothing on standard output.
  std::string out;
  if (from_stdin) {
    std::ostringstream input;
    input << std::cin.rdbuf();
    out.append(normalizer.path_text(input.str()));
  }
  for (const std::string& file : files) {
    out.append("### ").append(normalizer.path_text(file)).append("\n");
    out.append(normalizer.content(read_all(file))).append("\n");
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
