// Realistic session files of the three tools, drawn from a seed: the line kinds, key orders,
// nesting and text mix (escapes, tabs, non-ASCII, emoji, terminal colours) of what the tools
// really write, at any size.
#include "gen/sessions.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace driftbox::bench {

std::uint64_t Random::spread(std::uint64_t lo, std::uint64_t hi) {
  if (hi <= lo + 1) return lo;
  // Pick a power-of-two band first, then a value inside it: integer-only, so the same everywhere.
  int bands = 0;
  while ((lo << (bands + 1)) < hi && bands < 40) ++bands;
  const std::uint64_t band_lo = lo << below(static_cast<std::uint64_t>(bands) + 1);
  const std::uint64_t band_hi = std::min(band_lo * 2, hi);
  return band_lo + below(band_hi - band_lo);
}

void LineSink::end_line() {
  buffer_.push_back('\n');
  bytes_ += buffer_.size() - line_start_;
  ++lines_;
  line_start_ = buffer_.size();
  if (file_ != nullptr && buffer_.size() >= (std::size_t{4} << 20)) flush();
}

void LineSink::flush() {
  if (file_ == nullptr || line_start_ == 0) return;
  if (std::fwrite(buffer_.data(), 1, line_start_, file_) != line_start_) good_ = false;
  buffer_.erase(0, line_start_);
  line_start_ = 0;
}

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_hex4(std::string& out, unsigned value) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(value >> shift) & 0xF]);
}

// JSON string text as the tools write it: quote, backslash and the usual control letters
// escaped, other control characters as \u00XX. ascii_only also writes every non-ASCII character
// as \uXXXX (surrogate pairs above U+FFFF), as writers with an "ensure ASCII" setting do.
void append_json_text(std::string& out, std::string_view s, bool ascii_only) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool plain = c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || !ascii_only);
    if (plain) {
      ++i;
      continue;
    }
    out.append(s.data() + run, i - run);
    if (c == '"') {
      out.append("\\\"");
    } else if (c == '\\') {
      out.append("\\\\");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\b') {
      out.append("\\b");
    } else if (c == '\f') {
      out.append("\\f");
    } else if (c < 0x20) {
      append_hex4(out, c);
    } else {
      // Non-ASCII in ascii_only mode; the texts made here are valid UTF-8.
      unsigned cp = 0;
      std::size_t len = 0;
      if (c >= 0xF0) {
        cp = c & 0x07;
        len = 4;
      } else if (c >= 0xE0) {
        cp = c & 0x0F;
        len = 3;
      } else {
        cp = c & 0x1F;
        len = 2;
      }
      for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      if (cp > 0xFFFF) {
        cp -= 0x10000;
        append_hex4(out, 0xD800 + (cp >> 10));
        append_hex4(out, 0xDC00 + (cp & 0x3FF));
      } else {
        append_hex4(out, cp);
      }
      i += len;
      run = i;
      continue;
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// The bytes append_json_text writes for s, without the two quotes.
std::size_t json_text_size(std::string_view s, bool ascii_only) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c == '\n' || c == '\t' || c == '\r' || c == '\b' || c == '\f') {
      size += 2;
    } else if (c < 0x20) {
      size += 6;
    } else if (c < 0x80 || !ascii_only) {
      size += 1;
    } else if (c >= 0xF0) {
      size += 12;  // a surrogate pair
      i += 3;
    } else {
      size += 6;
      i += c >= 0xE0 ? 2 : 1;
    }
  }
  return size;
}

// Writes JSON in the order the calls come: the tools' own key orders, which are not sorted.
class JsonOut {
 public:
  explicit JsonOut(std::string& out, bool ascii_only = false) : out_(out), ascii_(ascii_only) {}

  JsonOut& object() {
    prefix();
    out_.push_back('{');
    first_.push_back(true);
    return *this;
  }
  JsonOut& object(std::string_view k) { return key(k).object(); }
  JsonOut& end_object() {
    out_.push_back('}');
    first_.pop_back();
    return *this;
  }
  JsonOut& array() {
    prefix();
    out_.push_back('[');
    first_.push_back(true);
    return *this;
  }
  JsonOut& array(std::string_view k) { return key(k).array(); }
  JsonOut& end_array() {
    out_.push_back(']');
    first_.pop_back();
    return *this;
  }
  JsonOut& key(std::string_view k) {
    comma();
    append_json_text(out_, k, ascii_);
    out_.push_back(':');
    after_key_ = true;
    return *this;
  }
  JsonOut& str(std::string_view v) {
    prefix();
    append_json_text(out_, v, ascii_);
    return *this;
  }
  JsonOut& str(std::string_view k, std::string_view v) { return key(k).str(v); }
  JsonOut& num(std::int64_t v) {
    prefix();
    out_.append(std::to_string(v));
    return *this;
  }
  JsonOut& num(std::string_view k, std::int64_t v) { return key(k).num(v); }
  /// A number literal written as given (fractions: "0.0123").
  JsonOut& raw(std::string_view literal) {
    prefix();
    out_.append(literal);
    return *this;
  }
  JsonOut& raw(std::string_view k, std::string_view literal) { return key(k).raw(literal); }
  JsonOut& flag(std::string_view k, bool v) { return key(k).raw(v ? "true" : "false"); }
  JsonOut& null(std::string_view k) { return key(k).raw("null"); }
  /// A string member, or null when the text is empty.
  JsonOut& str_or_null(std::string_view k, std::string_view v) {
    return v.empty() ? null(k) : str(k, v);
  }

 private:
  void comma() {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
  void prefix() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) comma();
  }

  std::string& out_;
  bool ascii_;
  bool after_key_ = false;
  std::vector<bool> first_;
};

template <std::size_t N>
std::string_view pick(Random& random, const char* const (&items)[N]) {
  return items[random.below(N)];
}

// The word tables stay packed like prose; the formatter would set them in columns.
// clang-format off
const char* const WORDS[] = {
    "the", "file", "function", "test", "build", "error", "value", "return", "config", "module",
    "cache", "request", "user", "session", "parser", "buffer", "line", "option", "path", "folder",
    "update", "fix", "check", "because", "instead", "should", "would", "could", "first", "then",
    "after", "before", "when", "which", "this", "that", "with", "from", "into", "over", "under",
    "again", "still", "only", "every", "each", "some", "none", "all", "one", "two", "three",
    "small", "large", "fast", "slow", "new", "old", "empty", "full", "missing", "broken", "works",
    "fails", "passes", "runs", "reads", "writes", "calls", "returns", "throws", "loads", "saves",
    "sorts", "merges", "splits", "joins", "counts", "maps", "filters", "handler", "router",
    "schema", "migration", "index", "query", "table", "column", "row", "record", "field", "key",
    "token", "commit", "branch", "merge", "rebase", "diff", "patch", "hunk", "review", "deploy",
    "release", "version", "package", "dependency", "library", "binary", "script", "command",
    "shell", "terminal", "output", "input", "stream", "pipe", "signal", "thread", "lock", "queue",
    "worker", "task", "job", "timer", "clock", "date", "time", "zone", "locale", "encoding",
    "unicode", "bytes", "string", "number", "integer", "float", "array", "object", "struct",
    "class", "method", "trait", "interface", "type", "generic", "template", "pointer",
    "reference", "owner", "lifetime", "scope", "closure", "callback", "promise", "future",
    "async", "await", "is", "are", "was", "it", "we", "you", "I", "a", "an", "of", "to", "in",
    "on", "for", "and", "or", "not", "but", "so", "if", "now", "here", "there", "also", "just",
};
const char* const FOREIGN[] = {
    "café", "naïve", "façade", "Größe", "über", "déjà", "señal", "Ångström", "smörgåsbord",
    "日本語", "テスト", "中文字符", "한국어", "привет", "значение", "Ελληνικά", "שלום", "مرحبا",
    "→", "—", "…", "«ÉTÉ»", "µs", "°C", "±0.5", "€4,35", "½", "×", "≤", "≠", "∞", "ñandú",
};
const char* const EMOJI[] = {"✅", "🚀", "👍🏽", "🎉", "🐛", "⚠️", "🔥", "💡", "❌", "🧪", "📦", "👀", "🤔"};
// What the ascii shape writes in their place, entry for entry.
const char* const FOREIGN_ASCII[] = {
    "cafe", "naive", "facade", "Groesse", "ueber", "deja", "senal", "Angstrom", "smorgasbord",
    "nihongo", "tesuto", "zhongwen", "hangugeo", "privet", "znachenie", "Ellinika", "shalom", "marhaba",
    "->", "--", "...", "<<ETE>>", "us", "deg C", "+-0.5", "EUR 4,35", "1/2", "x", "<=", "!=", "inf", "nandu",
};
const char* const EMOJI_ASCII[] = {"[ok]", ":rocket:", ":+1:", ":tada:", ":bug:", "(!)", ":fire:", ":bulb:", "[x]", ":test:", ":package:", ":eyes:", ":thinking:"};
const char* const EXTENSIONS[] = {".py", ".rs", ".ts", ".go", ".cc", ".h", ".md", ".json", ".toml", ".sh"};
const char* const FOLDERS[] = {"src", "lib", "tests", "app", "core", "utils", "api", "cmd", "docs", "scripts", "internal", "pkg"};
// clang-format on
static_assert(std::size(FOREIGN) == std::size(FOREIGN_ASCII));
static_assert(std::size(EMOJI) == std::size(EMOJI_ASCII));
// People a log names: now and then a name that is not ASCII.
const char* const PEOPLE[] = {"ana", "ben",  "chloe", "dmitri", "José",  "Zoë",   "Łukasz", "Søren",
                              "mei", "omar", "priya", "sam",    "Ítalo", "Björk", "tom",    "yuki"};
const char* const CWDS[] = {
    "/home/dev/shop",
    "/home/dev/projects/driftwood-api",
    "/home/dev/my app",
    "/home/dev/café-site",
    "/srv/build/monorepo",
    "/home/ann/code/parser.v2",
    "/Users/kim/work/ios_client",
    "/home/dev/projects/data-pipeline",
    "/home/dev/notes",
    "/tmp/scratch",
    "/home/dev/projects/rust/json_tools",
    "/home/ops/infra/terraform",
};

// How texts are drawn: as the tools' texts come (mixed), printable ASCII only, or dense with
// escapes. The structural shapes (giant texts, tiny lines) draw mixed texts.
enum class TextStyle { mixed, ascii, escapes };

TextStyle style_of(Shape shape) {
  if (shape == Shape::ascii) return TextStyle::ascii;
  if (shape == Shape::escapes) return TextStyle::escapes;
  return TextStyle::mixed;
}

class TextMaker {
 public:
  explicit TextMaker(Random& random, TextStyle style = TextStyle::mixed)
      : r_(random), style_(style) {}

  /// text, or its plain stand-in when texts are to be ASCII with nothing to escape. Draws
  /// nothing, so the other styles draw what they always drew.
  std::string_view either(std::string_view text, std::string_view ascii_text) const {
    return style_ == TextStyle::ascii ? ascii_text : text;
  }

  std::string identifier() {
    std::string id(pick(r_, WORDS));
    if (r_.chance(60)) id.append("_").append(pick(r_, WORDS));
    for (char& c : id) {
      if (c == ' ' || c == '\'') c = '_';
    }
    return id;
  }

  std::string file_path() {
    std::string path(pick(r_, FOLDERS));
    if (r_.chance(50)) path.append("/").append(pick(r_, FOLDERS));
    path.append("/").append(identifier()).append(pick(r_, EXTENSIONS));
    return path;
  }

  // Sentences with inline code, quotes, the odd backslash path, non-ASCII words and emoji.
  void fresh_prose(std::string& out, std::size_t bytes) {
    const std::size_t end = out.size() + bytes;
    bool sentence_start = true;
    while (out.size() < end) {
      const std::uint64_t roll = r_.below(1000);
      if (roll < 40) {
        out.append(pick_styled(FOREIGN, FOREIGN_ASCII));
      } else if (roll < 55) {
        out.append(pick_styled(EMOJI, EMOJI_ASCII));
      } else if (roll < 85) {
        out.append("`").append(identifier()).append("()`");
      } else if (roll < 105) {
        const std::string_view quote = either("\"", "'");
        out.append(quote).append(pick(r_, WORDS)).append(quote);
      } else if (roll < 112) {
        out.append(either("C:\\Users\\dev\\", "/home/dev/")).append(identifier()).append(".txt");
      } else if (roll < 122) {
        out.append(file_path());
      } else if (roll < 130) {
        out.append(std::to_string(r_.below(100000)));
      } else {
        std::string_view word = pick(r_, WORDS);
        if (sentence_start && word[0] >= 'a' && word[0] <= 'z') {
          out.push_back(static_cast<char>(word[0] - 'a' + 'A'));
          out.append(word.substr(1));
        } else {
          out.append(word);
        }
      }
      sentence_start = false;
      if (style_ == TextStyle::escapes) {
        out.push_back(' ');
        escape_token(out);
      }
      const std::uint64_t gap = r_.below(100);
      if (gap < 78) {
        out.push_back(' ');
      } else if (gap < 86) {
        out.append(", ");
      } else if (gap < 93) {
        out.append(". ");
        sentence_start = true;
      } else if (gap < 95) {
        out.append("? ");
        sentence_start = true;
      } else if (gap < 97) {
        out.append(".\n\n");
        sentence_start = true;
      } else if (gap < 99) {
        out.append(":\n- ");
      } else {
        out.append(either(" — ", " - "));
      }
    }
    out.push_back('.');
  }

  // Source code: tabs and spaces, string literals with quotes and backslash escapes, regexes.
  void fresh_code(std::string& out, std::size_t bytes) {
    const std::size_t end = out.size() + bytes;
    int depth = 0;
    while (out.size() < end) {
      for (int i = 0; i < depth; ++i) {
        const bool tab = r_.chance(50);
        out.append(style_ == TextStyle::escapes || (tab && style_ == TextStyle::mixed) ? "\t"
                                                                                       : "    ");
      }
      switch (r_.below(12)) {
        case 0:
          out.append("let ")
              .append(identifier())
              .append(" = ")
              .append(identifier())
              .append(either("(\"", "('"))
              .append(pick(r_, WORDS))
              .append(either("\", ", "', "))
              .append(std::to_string(r_.below(1000)))
              .append(");");
          break;
        case 1:
          out.append("if (")
              .append(identifier())
              .append(either(" == nullptr) return \"", " == nullptr) return '"))
              .append(pick(r_, WORDS))
              .append(either("\\n\";", "';"));
          break;
        case 2:
          out.append(either("printf(\"%s: %d\\n\", ", "printf('%s: %d', "))
              .append(identifier())
              .append(", ")
              .append(std::to_string(r_.below(100)))
              .append(");");
          break;
        case 3:
          out.append(either("path = r\"C:\\Users\\", "path = '/home/"))
              .append(pick(r_, WORDS))
              .append(either("\\", "/"))
              .append(identifier())
              .append(either(".txt\"", ".txt'"));
          break;
        case 4:
          out.append(either("pattern = re.compile(r'^\\s*([a-z_]+)\\s*=\\s*\"(.*)\"$')",
                            "pattern = re.compile('^ *([a-z_]+) *= *(.*)$')"));
          break;
        case 5:
          out.append("# ");
          out.append(pick(r_, WORDS))
              .append(" ")
              .append(pick_styled(FOREIGN, FOREIGN_ASCII))
              .append(" ")
              .append(pick(r_, WORDS));
          break;
        case 6:
          out.append("fn ")
              .append(identifier())
              .append("(&self, ")
              .append(identifier())
              .append(": &str) -> Result<(), Error> {");
          ++depth;
          break;
        case 7:
          if (depth > 0) --depth;
          out.append("}");
          break;
        case 8:
          out.append("return ")
              .append(identifier())
              .append(" + ")
              .append(std::to_string(r_.below(50)))
              .append(";");
          break;
        case 9:
          out.append("s = '")
              .append(pick(r_, WORDS))
              .append(either("\\t", " "))
              .append(pick(r_, WORDS))
              .append("'  // ")
              .append(pick_styled(EMOJI, EMOJI_ASCII));
          break;
        case 10:
          out.append("for (const auto& ")
              .append(identifier())
              .append(" : ")
              .append(identifier())
              .append(") {");
          ++depth;
          break;
        default:
          out.append(either("log.info(f\"", "log.info(f'"))
              .append(pick(r_, WORDS))
              .append(" {")
              .append(identifier())
              .append(either("!r} → done\")", "!r} -> done')"));
      }
      if (style_ == TextStyle::escapes) {
        out.append("  // ");
        escape_token(out);
      }
      out.push_back('\n');
      if (depth > 6) depth = 6;
    }
  }

  // Terminal output: compiler errors, test lines, colour escapes (ESC), carriage returns, tabs.
  void fresh_terminal(std::string& out, std::size_t bytes) {
    const std::size_t end = out.size() + bytes;
    while (out.size() < end) {
      switch (r_.below(8)) {
        case 0:
          out.append(file_path())
              .append(":")
              .append(std::to_string(r_.between(1, 900)))
              .append(":")
              .append(std::to_string(r_.between(1, 80)))
              .append(": error: expected '")
              .append(pick(r_, WORDS))
              .append(either("' but found \"", "' but found '"))
              .append(pick(r_, WORDS))
              .append(either("\"", "'"));
          break;
        case 1:
          out.append("test ")
              .append(identifier())
              .append("::")
              .append(identifier())
              .append(" ... ")
              .append(r_.chance(90) ? either("\x1b[32mok\x1b[0m", "ok")
                                    : either("\x1b[31mFAILED\x1b[0m", "FAILED"));
          break;
        case 2:
          out.append(either("\x1b[1m   Compiling\x1b[0m ", "   Compiling "))
              .append(identifier())
              .append(" v0.")
              .append(std::to_string(r_.below(30)))
              .append(".")
              .append(std::to_string(r_.below(10)));
          break;
        case 3:
          out.append(std::to_string(r_.below(100)))
              .append(either("%\r", "% "))
              .append(std::to_string(r_.between(50, 100)))
              .append(either("%\r100% ", "% 100% "))
              .append(pick_styled(EMOJI, EMOJI_ASCII));
          break;
        case 4:
          out.append(identifier())
              .append(either("\t", "  "))
              .append(std::to_string(r_.below(100000)))
              .append(either("\t", "  "))
              .append(pick(r_, WORDS))
              .append(either("\t", "  "))
              .append(pick_styled(FOREIGN, FOREIGN_ASCII));
          break;
        case 5:
          out.append("-rw-r--r-- 1 dev dev ")
              .append(std::to_string(r_.below(99999)))
              .append(" Jun  1 09:00 ")
              .append(file_path());
          break;
        case 6:
          out.append(either("  File \"", "  File '"))
              .append(file_path())
              .append(either("\", line ", "', line "))
              .append(std::to_string(r_.below(400)))
              .append(", in ")
              .append(identifier());
          break;
        default:
          out.append("warning: unused variable `")
              .append(identifier())
              .append(either("` — consider `_", "` - consider `_"))
              .append(identifier())
              .append("`");
      }
      if (style_ == TextStyle::escapes) {
        out.push_back(' ');
        escape_token(out);
      }
      out.push_back('\n');
    }
  }

  // An escape-dense piece of what terminals and code put in texts: colour, cursor and link
  // sequences, control characters, JSON quoted inside text, Windows paths, regexes, tab-separated
  // fields, CRLF endings, overstruck manual-page bold, non-ASCII words and emoji.
  void escape_token(std::string& out) {
    switch (r_.below(10)) {
      case 0:
        out.append("\x1b[1;3")
            .append(std::to_string(r_.between(1, 7)))
            .append("m")
            .append(pick(r_, WORDS))
            .append("\x1b[0m");
        break;
      case 1:
        out.append("{\"")
            .append(identifier())
            .append("\": \"")
            .append(pick(r_, WORDS))
            .append("\\n\\t\\\"")
            .append(pick(r_, WORDS))
            .append("\\\"\"}");
        break;
      case 2:
        out.append("C:\\Program Files\\")
            .append(identifier())
            .append("\\bin\\")
            .append(identifier())
            .append(".exe");
        break;
      case 3:
        out.append(pick(r_, WORDS))
            .append("\t")
            .append(std::to_string(r_.below(1000)))
            .append("\t")
            .append(pick(r_, WORDS))
            .append("\r\n");
        break;
      case 4: out.append("\x1b[2K\r").append(std::to_string(r_.below(100))).append("%\x07"); break;
      case 5: out.append("^\\s*(\\d+)\\s*=\\s*\"([^\"\\\\]*)\"$"); break;
      case 6:
        out.append("\"")
            .append(pick(r_, WORDS))
            .append("\" \"")
            .append(pick(r_, WORDS))
            .append("\"");
        break;
      case 7: out.append(pick(r_, FOREIGN)).append(" ").append(pick(r_, EMOJI)); break;
      case 8:
        out.append("\x1b]8;;file://")
            .append(file_path())
            .append("\x1b\\")
            .append(identifier())
            .append("\x1b]8;;\x1b\\");
        break;
      default:
        // Bold as manual pages print it: every letter, a backspace, the letter again.
        for (const char c : std::string_view(pick(r_, WORDS))) {
          out.push_back(c);
          out.push_back('\b');
          out.push_back(c);
        }
        break;
    }
  }

  // A file as the read tool shows it: right-aligned line numbers, an arrow, the line.
  void numbered_file(std::string& out, std::size_t bytes) {
    std::string body;
    code(body, bytes);
    std::size_t number = 1 + r_.below(200);
    std::size_t start = 0;
    while (start < body.size()) {
      std::size_t stop = body.find('\n', start);
      if (stop == std::string::npos) stop = body.size();
      std::string n = std::to_string(number++);
      if (n.size() < 6) out.append(6 - n.size(), ' ');
      out.append(n).append(either("→", " ")).append(body, start, stop - start).push_back('\n');
      start = stop + 1;
    }
  }

  void base64(std::string& out, std::size_t bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t n = (bytes + 3) / 4 * 4;
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i + 2 < n; i += 8) {
      std::uint64_t bits = r_.next();
      for (int k = 0; k < 8 && i + k + 2 < n; ++k, bits >>= 6) out.push_back(ALPHABET[bits & 63]);
    }
    out.resize(out.size() - (out.size() % 4));
    out.append("==");
  }

  std::string hex(std::size_t digits) {
    std::string out;
    while (out.size() < digits) {
      std::uint64_t bits = r_.next();
      for (int k = 0; k < 16 && out.size() < digits; ++k, bits >>= 4) out.push_back(HEX[bits & 15]);
    }
    return out;
  }

  std::string token(std::string_view prefix, std::size_t length) {
    static constexpr char ALNUM[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(prefix);
    for (std::size_t i = 0; i < length; ++i) out.push_back(ALNUM[r_.below(62)]);
    return out;
  }

  // Texts are slices of a corpus drawn once per process: copying is much faster than drawing
  // every word, and a 1 GB session is made in seconds.
  void prose(std::string& out, std::size_t bytes) { slice(out, corpus(style_).prose, bytes, true); }
  void code(std::string& out, std::size_t bytes) { slice(out, corpus(style_).code, bytes, false); }
  void terminal(std::string& out, std::size_t bytes) {
    slice(out, corpus(style_).terminal, bytes, false);
  }

  std::string prose(std::size_t bytes) {
    std::string s;
    prose(s, bytes);
    return s;
  }
  std::string code(std::size_t bytes) {
    std::string s;
    code(s, bytes);
    return s;
  }
  std::string terminal(std::size_t bytes) {
    std::string s;
    terminal(s, bytes);
    return s;
  }

  // A server log as `cat` prints it, appended until its JSON text (ascii_only: non-ASCII as \u
  // escapes) takes about json_bytes: time-stamped records, mostly ASCII, with quoted values,
  // tab-separated fields, the odd non-ASCII name and multi-line tracebacks.
  void log_text(std::string& out, std::size_t json_bytes, bool ascii_only, std::int64_t start_ms) {
    const char* const LEVELS[] = {"INFO ", "INFO ", "INFO ", "INFO ", "INFO ",
                                  "INFO ", "DEBUG", "DEBUG", "WARN ", "ERROR"};
    const char* const PARTS[] = {"http",     "db-pool",  "scheduler", "worker-1",
                                 "worker-2", "worker-3", "cache",     "auth"};
    const char* const METHODS[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
    const char* const STATUS[] = {"200", "200", "200", "200", "201", "204", "304", "404", "500"};
    std::int64_t ms = start_ms;
    std::size_t taken = 0;
    std::string line;
    while (taken < json_bytes) {
      line.clear();
      ms += static_cast<std::int64_t>(r_.below(400));
      const std::string_view level = pick(r_, LEVELS);
      line.append(iso_time(ms)).append(" ").append(level).append(" [").append(pick(r_, PARTS));
      line.append("] ");
      switch (r_.below(6)) {
        case 0:
        case 1:
          line.append(pick(r_, METHODS))
              .append(" /api/")
              .append(pick(r_, WORDS))
              .append("/")
              .append(std::to_string(r_.below(100000)))
              .append(" ")
              .append(pick(r_, STATUS))
              .append(" ")
              .append(std::to_string(r_.between(1, 900)))
              .append("ms ua=\"curl/8.5.0\"");
          break;
        case 2:
          line.append("query=\"SELECT * FROM ")
              .append(identifier())
              .append(" WHERE id = $1\" rows=")
              .append(std::to_string(r_.below(5000)))
              .append(" took=")
              .append(std::to_string(r_.below(300)))
              .append("ms");
          break;
        case 3:
          line.append("job=")
              .append(hex(8))
              .append("\tstate=")
              .append(pick(r_, WORDS))
              .append("\tattempt=")
              .append(std::to_string(r_.between(1, 5)));
          break;
        case 4:
          line.append("login ok user=\"").append(pick(r_, PEOPLE)).append("\" from 10.0.");
          line.append(std::to_string(r_.below(256)))
              .append(".")
              .append(std::to_string(r_.below(256)));
          break;
        default:
          line.append(pick(r_, WORDS)).append(" ").append(identifier()).append(" ");
          line.append(pick(r_, WORDS)).append(" in ").append(std::to_string(r_.below(2000)));
          line.append("ms");
      }
      line.push_back('\n');
      if (level == "ERROR") {
        line.append("Traceback (most recent call last):\n");
        for (std::uint64_t frame = r_.between(2, 6); frame > 0; --frame) {
          line.append("  File \"/srv/app/")
              .append(file_path())
              .append("\", line ")
              .append(std::to_string(r_.between(1, 900)))
              .append(", in ")
              .append(identifier())
              .append("\n");
        }
        line.append("ConnectionResetError: [Errno 104] Connection reset by peer\n");
      }
      out.append(line);
      taken += json_text_size(line, ascii_only);
    }
  }

  // Text a user pastes into a prompt, appended until its JSON text takes about json_bytes: a
  // question, then prose, fenced code and command output one after another.
  void pasted_text(std::string& out, std::size_t json_bytes, bool ascii_only) {
    std::size_t start = out.size();
    out.append("Here is everything I have: my notes, the code and what the run printed. ");
    prose(out, 200);
    out.append("\n\n");
    std::size_t taken = json_text_size(std::string_view(out).substr(start), ascii_only);
    while (taken < json_bytes) {
      start = out.size();
      const std::size_t left = json_bytes - taken;
      switch (r_.below(3)) {
        case 0:
          prose(out, std::min<std::size_t>(r_.spread(200, 6000), left));
          out.append("\n\n");
          break;
        case 1:
          out.append("```\n");
          code(out, std::min<std::size_t>(r_.spread(500, 30000), left));
          out.append("```\n\n");
          break;
        default:
          out.append("$ make test\n");
          terminal(out, std::min<std::size_t>(r_.spread(500, 30000), left));
          out.append("\n");
      }
      taken += json_text_size(std::string_view(out).substr(start), ascii_only);
    }
  }

 private:
  struct Corpus {
    std::string prose;
    std::string code;
    std::string terminal;
  };

  // One corpus per style, drawn the first time it is asked for.
  static const Corpus& corpus(TextStyle style) {
    if (style == TextStyle::ascii) {
      static const Corpus ascii = make_corpus(TextStyle::ascii);
      return ascii;
    }
    if (style == TextStyle::escapes) {
      static const Corpus escapes = make_corpus(TextStyle::escapes);
      return escapes;
    }
    static const Corpus mixed = make_corpus(TextStyle::mixed);
    return mixed;
  }

  static Corpus make_corpus(TextStyle style) {
    Random random(0x5EED);
    TextMaker maker(random, style);
    Corpus c;
    maker.fresh_prose(c.prose, 3 << 20);
    maker.fresh_code(c.code, 2 << 20);
    maker.fresh_terminal(c.terminal, 2 << 20);
    return c;
  }

  // An entry of items, or the same entry of its ASCII stand-ins: one draw either way.
  template <std::size_t N>
  std::string_view pick_styled(const char* const (&items)[N], const char* const (&ascii)[N]) {
    const std::uint64_t i = r_.below(N);
    return style_ == TextStyle::ascii ? ascii[i] : items[i];
  }

  static bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  // At least bytes bytes from random places of from, cut at character boundaries; prose starts
  // at a word.
  void slice(std::string& out, const std::string& from, std::size_t bytes, bool at_word) {
    std::size_t left = std::max<std::size_t>(bytes, 1);
    while (left > 0) {
      const std::size_t n = std::min(left, from.size() / 2);
      std::size_t start = r_.below(from.size() - n);
      if (at_word) {
        const std::size_t space = from.find(' ', start);
        if (space != std::string::npos && space - start < 24 && space + 1 + n < from.size())
          start = space + 1;
      }
      while (start > 0 && continuation(from[start])) --start;
      std::size_t end = start + n;
      while (end < from.size() && continuation(from[end])) ++end;
      out.append(from, start, end - start);
      left -= std::min(left, end - start);
    }
  }

  Random& r_;
  TextStyle style_;
};

// At most n bytes of text, cut at a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// "0.0123"-style literal from an integer count of ten-thousandths.
std::string fraction(std::uint64_t ten_thousandths) {
  std::string digits = std::to_string(ten_thousandths % 10000);
  return std::to_string(ten_thousandths / 10000) + "." + std::string(4 - digits.size(), '0') +
         digits;
}

// The shapes made of short turns, whose drawn texts all stay short (a giant text is not drawn
// from the corpus but made to measure).
bool short_turns(Shape shape) {
  return shape == Shape::giant_tool_result || shape == Shape::giant_user_text ||
         shape == Shape::tiny_lines || shape == Shape::tiny_values;
}

// The shapes of a few short turns and then one giant line.
bool giant_line(Shape shape) {
  return shape == Shape::giant_tool_result || shape == Shape::giant_user_text ||
         shape == Shape::tiny_values;
}

// The longest text a maker draws: an eighth of the session, or short for the shapes of short
// turns.
std::uint64_t text_cap(Shape shape, std::uint64_t target) {
  return short_turns(shape) ? 200 : std::max<std::uint64_t>(200, target / 8);
}

// The turns the giant shapes open with, before the giant one.
constexpr int TURNS_BEFORE_GIANT = 3;

// The tiny-values shape's giant line: a tool's structured result of single digits, as a sensor
// or a pixel dump gives them, "[3,1,4,...]" of about bytes bytes. Appends it to out and returns
// how many values it holds.
std::uint64_t append_tiny_values(Random& random, std::size_t bytes, std::string& out) {
  const std::size_t end = out.size() + std::max<std::size_t>(bytes, 2);
  out.push_back('[');
  std::uint64_t count = 0;
  do {
    // One draw gives sixteen digits.
    std::uint64_t digits = random.next();
    for (int i = 0; i < 16 && out.size() < end; ++i, digits >>= 4) {
      out.push_back(static_cast<char>('0' + (digits & 0xF) % 10));
      out.push_back(',');
      ++count;
    }
  } while (out.size() < end);
  out.back() = ']';
  return count;
}

// "Read 17000000 samples from channel c." for the text result of a tool that read them.
std::string samples_read(std::uint64_t count, std::string_view channel) {
  return "Read " + std::to_string(count) + " samples from channel " + std::string(channel) + ".";
}

// What a giant text may take: the rest of the session's size once reserve bytes are kept for the
// lines around and after it; never nothing, so that a tiny size still has its giant text.
std::size_t giant_budget(std::uint64_t target, std::uint64_t written, std::uint64_t reserve) {
  return static_cast<std::size_t>(target > written + reserve + 1000 ? target - written - reserve
                                                                    : 1000);
}

// ---------------------------------------------------------------------------------------------
// Claude Code

class ClaudeMaker {
 public:
  ClaudeMaker(Random& random, const SessionInfo& info, std::uint64_t target, Shape shape,
              LineSink& sink)
      : r_(random),
        t_(random, style_of(shape)),
        info_(info),
        sink_(sink),
        target_(target),
        ms_(info.start_ms),
        cap_(text_cap(shape, target)),
        shape_(shape) {}

  Written run() {
    line_permission_mode();
    if (giant_line(shape_)) {
      for (int i = 0; i < TURNS_BEFORE_GIANT; ++i) short_turn();
      giant_turn();
    } else if (shape_ == Shape::tiny_lines) {
      do short_turn();
      while (sink_.bytes() < target_);
    } else {
      do turn();
      while (sink_.bytes() < target_);
    }
    return Written{messages_, ms_};
  }

 private:
  std::size_t size(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::size_t>(std::min(r_.spread(lo, hi), cap_));
  }
  std::string now() {
    ms_ += static_cast<std::int64_t>(r_.between(3, 2500));
    return iso_time(ms_);
  }

  // The members every conversation line ends with.
  void tail(JsonOut& j) {
    j.str("userType", "external")
        .str("entrypoint", "cli")
        .str("cwd", info_.cwd)
        .str("sessionId", info_.id)
        .str("version", "2.1.347")
        .str("gitBranch", "main");
  }
  // parentUuid, isSidechain (and the agent for side conversations), promptId.
  std::string head(JsonOut& j, bool sidechain) {
    std::string& parent = sidechain ? side_parent_ : parent_;
    j.object().str_or_null("parentUuid", parent).flag("isSidechain", sidechain);
    if (sidechain) j.str("agentId", agent_id_);
    j.str("promptId", prompt_id_);
    std::string uuid = uuid_v4(r_);
    parent = uuid;
    return uuid;
  }

  void simple_line(std::string_view type, const std::function<void(JsonOut&)>& body) {
    JsonOut j(sink_.text());
    j.object().str("type", type);
    body(j);
    j.str("sessionId", info_.id).end_object();
    sink_.end_line();
  }

  void line_permission_mode() {
    simple_line("permission-mode", [](JsonOut& j) { j.str("permissionMode", "default"); });
  }

  void turn() {
    prompt_id_ = uuid_v4(r_);
    turn_position_ = 0;
    std::string prompt = t_.prose(size(40, 6000));
    if (r_.chance(30)) {
      simple_line("queue-operation", [&](JsonOut& j) {
        j.str("operation", "enqueue").str("timestamp", now()).str("content", prompt);
      });
      simple_line("queue-operation",
                  [&](JsonOut& j) { j.str("operation", "dequeue").str("timestamp", now()); });
    }
    if (r_.chance(8)) meta_user_line();
    user_prompt(prompt);
    if (r_.chance(40)) attachment();
    file_history_snapshot();
    const std::uint64_t steps = r_.between(1, 8);
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      request_lines();
      if (r_.chance(60)) assistant_thinking();
      const bool last = step + 1 == steps;
      if (last || r_.chance(45)) assistant_text();
      if (!last) tool_round();
      if (r_.chance(5)) system_line();
    }
    turn_records(prompt);
  }

  // The records that close a turn: cost, latch and mode now and then, the last prompt always.
  void turn_records(const std::string& prompt) {
    if (r_.chance(50)) {
      simple_line("cost-state", [&](JsonOut& j) {
        j.raw("costUSD", fraction(r_.below(500000)))
            .num("totalInputTokens", static_cast<std::int64_t>(r_.below(900000)))
            .num("totalOutputTokens", static_cast<std::int64_t>(r_.below(90000)))
            .num("durationMs", static_cast<std::int64_t>(r_.below(9000000)))
            .str("timestamp", now());
      });
    }
    if (r_.chance(30))
      simple_line("atis-latch",
                  [&](JsonOut& j) { j.flag("latched", r_.chance(50)).str("timestamp", now()); });
    if (r_.chance(20)) simple_line("mode", [](JsonOut& j) { j.str("mode", "normal"); });
    simple_line("last-prompt", [&](JsonOut& j) { j.str("lastPrompt", utf8_prefix(prompt, 120)); });
  }

  // A prompt and an answer of 20-200 bytes each, now and then one tool call between them (with
  // texts as short), and the records that go with them.
  void short_turn() {
    prompt_id_ = uuid_v4(r_);
    turn_position_ = 0;
    const std::string prompt = t_.prose(r_.between(20, 200));
    if (r_.chance(30)) {
      simple_line("queue-operation", [&](JsonOut& j) {
        j.str("operation", "enqueue").str("timestamp", now()).str("content", prompt);
      });
      simple_line("queue-operation",
                  [&](JsonOut& j) { j.str("operation", "dequeue").str("timestamp", now()); });
    }
    user_prompt(prompt);
    file_history_snapshot();
    request_lines();
    if (r_.chance(10)) {
      tool_round();
      request_lines();
    }
    {
      JsonOut j(sink_.text());
      open_assistant(j, false);
      finish_text(j, t_.prose(r_.between(20, 200)));
    }
    turn_records(prompt);
  }

  // The turn that holds nearly all the session: a giant pasted prompt, or a short prompt whose
  // one tool call prints a giant log; then a short answer.
  void giant_turn() {
    prompt_id_ = uuid_v4(r_);
    turn_position_ = 0;
    // Room for the lines around the giant text and after it (a tool call, the answer, the
    // request records; a few KB).
    constexpr std::uint64_t RESERVE = 6000;
    std::string prompt;
    if (shape_ == Shape::giant_user_text) {
      // No queued copy of this prompt: the text is in the session once.
      t_.pasted_text(prompt, giant_budget(target_, sink_.bytes(), RESERVE), false);
      user_prompt(prompt);
      file_history_snapshot();
    } else if (shape_ == Shape::tiny_values) {
      prompt = "Plot last night's sensor samples. " + t_.prose(r_.between(20, 200));
      user_prompt(prompt);
      file_history_snapshot();
      request_lines();
      assistant_thinking();
      ToolCall call;
      call.name = "mcp__sensors__read_samples";
      const std::string channel = t_.identifier();
      JsonOut in(call.input);
      in.object().str("channel", channel).end_object();
      // An MCP tool's structured result, which Claude Code keeps in "toolUseResult" beside the
      // text the model reads.
      std::string samples;
      const std::uint64_t count =
          append_tiny_values(r_, giant_budget(target_, sink_.bytes(), RESERVE), samples);
      JsonOut result(call.use_result);
      result.object().str("channel", channel).raw("samples", samples).end_object();
      call.result = samples_read(count, channel);
      tool_round(std::move(call));
    } else {
      prompt = "The import job died overnight. " + t_.prose(r_.between(20, 200));
      user_prompt(prompt);
      file_history_snapshot();
      request_lines();
      assistant_thinking();
      ToolCall call;
      call.name = "Bash";
      const std::string log = "logs/" + t_.identifier() + ".log";
      JsonOut in(call.input);
      in.object()
          .str("command", "cat " + log)
          .str("description", "Show the import log")
          .end_object();
      // Claude Code copies a result into "toolUseResult" as well (and keeps an output this big in
      // a file of its own, with a preview in the transcript); one copy here, so that the giant text
      // is the session's size and a reader meets it once, in the line's message.
      t_.log_text(call.result, giant_budget(target_, sink_.bytes(), RESERVE), false, ms_);
      tool_round(std::move(call));
    }
    request_lines();
    assistant_text();
    turn_records(prompt);
  }

  void user_prompt(const std::string& prompt) {
    JsonOut j(sink_.text());
    head(j, false);
    j.str("type", "user").object("message").str("role", "user");
    if (r_.chance(4)) {
      // A pasted screenshot next to the text.
      j.array("content").object().str("type", "text").str("text", prompt).end_object();
      std::string data;
      t_.base64(data, size(2000, 120000));
      j.object()
          .str("type", "image")
          .object("source")
          .str("type", "base64")
          .str("media_type", "image/png")
          .str("data", data)
          .end_object()
          .end_object()
          .end_array();
    } else {
      j.str("content", prompt);
    }
    j.end_object()
        .str("uuid", parent_)
        .str("timestamp", now())
        .str("permissionMode", "default")
        .str("promptSource", "typed")
        .num("sentAtMs", ms_)
        .str("rowSource", "live")
        .str("turnOrigin", "user")
        .str("turnPromptId", prompt_id_)
        .num("turnPosition", 0);
    tail(j);
    j.end_object();
    sink_.end_line();
    ++messages_;
  }

  void meta_user_line() {
    JsonOut j(sink_.text());
    head(j, false);
    // Drawn last part first, as always (see sessions.h).
    const std::string message = t_.prose(size(20, 300));
    const std::string command = t_.identifier();
    std::string text = "<command-name>/" + command + "</command-name>\n<command-message>" +
                       message + "</command-message>\n<command-args></command-args>";
    j.str("type", "user")
        .object("message")
        .str("role", "user")
        .str("content", text)
        .end_object()
        .flag("isMeta", true)
        .str("uuid", parent_)
        .str("timestamp", now());
    tail(j);
    j.end_object();
    sink_.end_line();
    ++messages_;
  }

  void attachment() {
    JsonOut j(sink_.text());
    j.object()
        .str_or_null("parentUuid", parent_)
        .flag("isSidechain", false)
        .str("type", "attachment");
    j.object("attachment");
    if (r_.chance(50)) {
      j.str("type", "nested_memory")
          .str("path", info_.cwd + "/CLAUDE.md")
          .str("content", "# notes\n" + t_.prose(size(100, 3000)));
    } else {
      j.str("type", "hook_additional_context")
          .str("hookName", "SessionStart")
          .array("content")
          .str(t_.prose(size(40, 600)))
          .end_array();
    }
    j.end_object();
    parent_ = uuid_v4(r_);
    j.str("uuid", parent_).str("timestamp", now());
    tail(j);
    j.end_object();
    sink_.end_line();
  }

  void file_history_snapshot() {
    JsonOut j(sink_.text());
    const std::string message_id = parent_.empty() ? uuid_v4(r_) : parent_;
    j.object()
        .str("type", "file-history-snapshot")
        .str("messageId", message_id)
        .object("snapshot")
        .str("messageId", message_id)
        .object("trackedFileBackups");
    const std::uint64_t files = r_.below(5);
    for (std::uint64_t i = 0; i < files; ++i) {
      j.object(t_.file_path())
          .str("backupFileName", t_.hex(16) + "@v" + std::to_string(i + 1))
          .num("version", static_cast<std::int64_t>(i + 1))
          .str("backupTime", now())
          .end_object();
    }
    j.end_object()
        .str("timestamp", now())
        .end_object()
        .flag("isSnapshotUpdate", files > 0)
        .end_object();
    sink_.end_line();
  }

  void request_lines() {
    request_ref_ = t_.token("req_", 24);
    simple_line("api-request-route", [&](JsonOut& j) {
      j.str("requestRef", request_ref_)
          .str("route", "messages")
          .str("region", "default")
          .str("timestamp", now());
    });
    simple_line("api-request-shape", [&](JsonOut& j) {
      j.str("requestRef", request_ref_)
          .object("shape")
          .num("messages", static_cast<std::int64_t>(r_.between(1, 400)))
          .num("tools", 18)
          .num("systemBlocks", 3)
          .array("cacheBreakpoints")
          .num(2)
          .num(static_cast<std::int64_t>(r_.between(3, 400)))
          .end_array()
          .end_object()
          .str("timestamp", now());
    });
    simple_line("api-request", [&](JsonOut& j) {
      j.str("requestRef", request_ref_)
          .str("model", "claude-sonnet-4-5")
          .num("messageCount", static_cast<std::int64_t>(r_.between(1, 400)))
          .str("timestamp", now());
    });
    if (r_.chance(25)) {
      simple_line("api-request-blob", [&](JsonOut& j) {
        j.str("requestRef", request_ref_)
            .str("blobRef", t_.token("blob_", 20))
            .num("bytes", static_cast<std::int64_t>(r_.below(4000000)))
            .str("sha256", t_.hex(64))
            .str("timestamp", now());
      });
    }
    message_id_ = t_.token("msg_01", 22);
    block_index_ = 0;
  }

  // Opens an assistant line up to the content array; close_assistant finishes it.
  void open_assistant(JsonOut& j, bool sidechain) {
    head(j, sidechain);
    j.object("message")
        .str("id", message_id_)
        .str("type", "message")
        .str("role", "assistant")
        .str("model", "claude-sonnet-4-5")
        .array("content");
  }
  void close_assistant(JsonOut& j, bool sidechain, std::string_view stop_reason) {
    j.end_array()
        .str_or_null("stop_reason", stop_reason)
        .null("stop_sequence")
        .object("usage")
        .num("input_tokens", static_cast<std::int64_t>(r_.between(1, 40)))
        .num("cache_creation_input_tokens", static_cast<std::int64_t>(r_.below(5000)))
        .num("cache_read_input_tokens", static_cast<std::int64_t>(r_.below(200000)))
        .num("output_tokens", static_cast<std::int64_t>(r_.below(4000)))
        .str("service_tier", "standard")
        .end_object()
        .end_object();
    j.num("apiBlockIndex", block_index_++)
        .str("requestRef", request_ref_)
        .str("requestedModel", "claude-sonnet-4-5")
        .flag("promptCacheRequested", true)
        .str("effort", "medium")
        .null("perTurnEffort")
        .str("madeBy", "model")
        .str("type", "assistant")
        .str("uuid", sidechain ? side_parent_ : parent_)
        .str("timestamp", now())
        .str("turnPromptId", prompt_id_)
        .num("turnPosition", turn_position_++);
    tail(j);
    j.end_object();
    sink_.end_line();
  }

  void assistant_thinking() {
    JsonOut j(sink_.text());
    open_assistant(j, false);
    std::string signature;
    t_.base64(signature, r_.between(200, 1200));
    j.object()
        .str("type", "thinking")
        .str("thinking", t_.prose(size(80, 8000)))
        .str("signature", signature)
        .end_object();
    close_assistant(j, false, "");
  }

  void assistant_text() {
    JsonOut j(sink_.text());
    open_assistant(j, false);
    std::string text = t_.prose(size(20, 4000));
    if (r_.chance(30)) {
      text.append("\n\n```\n");
      t_.code(text, size(80, 3000));
      text.append("```\n");
    }
    finish_text(j, text);
  }

  // The text block of an opened assistant line, and the line's end.
  void finish_text(JsonOut& j, const std::string& text) {
    j.object().str("type", "text").str("text", text).end_object();
    close_assistant(j, false, r_.chance(50) ? "end_turn" : "");
    ++messages_;
  }

  struct ToolCall {
    std::string name;
    std::string input;   // JSON text of the input object
    std::string result;  // the result text
    bool result_array = false;
    bool is_error = false;
    std::string use_result;  // JSON text of toolUseResult, or empty
  };

  ToolCall draw_call() {
    ToolCall call;
    std::string input;
    JsonOut in(input);
    std::string extra;
    JsonOut ex(extra);
    const std::uint64_t kind = r_.below(100);
    if (kind < 35) {
      call.name = "Bash";
      const std::string quote(t_.either("\"", "'"));
      std::string command;
      if (r_.chance(50)) {
        // Drawn last part first, as always (see sessions.h).
        const std::string path = t_.file_path();
        const std::string word = t_.identifier();
        command = "grep -rn " + quote + word + quote + " " + path + " | head -n 20";
      } else {
        command = "cd " + info_.cwd + " && make test 2>&1 | tail -n 40";
      }
      in.object().str("command", command).str("description", t_.prose(size(10, 80)));
      if (r_.chance(30)) in.num("timeout", 120000);
      in.end_object();
      call.result = t_.terminal(size(60, 40000));
      ex.object()
          .str("stdout", call.result)
          .str("stderr", "")
          .flag("interrupted", false)
          .flag("isImage", false)
          .end_object();
    } else if (kind < 55) {
      call.name = "Read";
      const std::string path = info_.cwd + "/" + t_.file_path();
      in.object().str("file_path", path);
      if (r_.chance(30))
        in.num("offset", static_cast<std::int64_t>(r_.between(1, 400))).num("limit", 200);
      in.end_object();
      t_.numbered_file(call.result, size(100, 30000));
      ex.object()
          .str("type", "text")
          .object("file")
          .str("filePath", path)
          .str("content", call.result)
          .num("numLines", static_cast<std::int64_t>(r_.between(1, 400)))
          .num("startLine", 1)
          .num("totalLines", static_cast<std::int64_t>(r_.between(1, 2000)))
          .end_object()
          .end_object();
    } else if (kind < 70) {
      call.name = "Edit";
      const std::string path = info_.cwd + "/" + t_.file_path();
      const std::string old_text = t_.code(size(20, 2000));
      const std::string new_text = t_.code(size(20, 2500));
      in.object()
          .str("file_path", path)
          .str("old_string", old_text)
          .str("new_string", new_text)
          .flag("replace_all", false)
          .end_object();
      call.result =
          "The file " + path +
          " has been updated. Here's the result of running `cat -n` on a snippet of the edited file:\n";
      t_.numbered_file(call.result, size(100, 3000));
      ex.object()
          .str("filePath", path)
          .str("oldString", old_text)
          .str("newString", new_text)
          .str("originalFile", t_.code(size(200, 12000)))
          .array("structuredPatch")
          .object()
          .num("oldStart", static_cast<std::int64_t>(r_.between(1, 300)))
          .num("oldLines", 4)
          .num("newStart", static_cast<std::int64_t>(r_.between(1, 300)))
          .num("newLines", 5)
          .array("lines")
          .str(" " + t_.identifier())
          .str("-" + t_.identifier())
          .str("+" + t_.identifier())
          .end_array()
          .end_object()
          .end_array()
          .flag("userModified", false)
          .flag("replaceAll", false)
          .end_object();
    } else if (kind < 78) {
      call.name = "Write";
      const std::string path = info_.cwd + "/" + t_.file_path();
      in.object().str("file_path", path).str("content", t_.code(size(200, 25000))).end_object();
      call.result = "File created successfully at: " + path;
    } else if (kind < 86) {
      call.name = "Grep";
      in.object()
          .str("pattern", std::string(t_.either("fn\\s+", "fn +")) + t_.identifier() +
                              std::string(t_.either("\\(", "[(]")))
          .str("path", info_.cwd + "/src")
          .str("output_mode", "content")
          .flag("-n", true)
          .flag("-i", r_.chance(30))
          .num("head_limit", 50)
          .end_object();
      call.result = t_.terminal(size(40, 6000));
      call.result_array = true;
    } else if (kind < 93) {
      call.name = "TodoWrite";
      in.object().array("todos");
      const std::uint64_t n = r_.between(1, 8);
      for (std::uint64_t i = 0; i < n; ++i) {
        const char* const STATUS[] = {"pending", "in_progress", "completed"};
        in.object()
            .str("content", t_.prose(size(10, 120)))
            .str("status", pick(r_, STATUS))
            .str("activeForm", t_.prose(size(10, 80)))
            .end_object();
      }
      in.end_array().end_object();
      call.result =
          "Todos have been modified successfully. Ensure that you continue to use the todo list to track your progress. Please proceed with the current tasks if applicable";
    } else {
      call.name = r_.chance(50) ? "WebFetch" : "mcp__docs__search";
      // Drawn last part first, as always (see sessions.h).
      const std::string query = t_.identifier();
      const std::string page = t_.identifier();
      in.object()
          .str("url", "https://docs.example.org/" + page + "?q=" + query)
          .str("prompt", t_.prose(size(20, 300)))
          .object("options")
          .flag("cache", true)
          .array("formats")
          .str("markdown")
          .str("text")
          .end_array()
          .end_object()
          .end_object();
      call.result = t_.prose(size(100, 12000));
      call.result_array = true;
    }
    call.is_error = r_.chance(4);
    if (call.is_error) {
      call.result = "<tool_use_error>" + t_.prose(size(20, 300)) + "</tool_use_error>";
      call.result_array = false;
      extra.clear();
    }
    call.input = std::move(input);
    call.use_result = std::move(extra);
    return call;
  }

  void tool_round() { tool_round(draw_call()); }

  void tool_round(ToolCall call) {
    const std::string tool_id = t_.token("toolu_01", 22);
    {
      JsonOut j(sink_.text());
      open_assistant(j, false);
      j.object()
          .str("type", "tool_use")
          .str("id", tool_id)
          .str("name", call.name)
          .key("input")
          .raw(call.input)
          .end_object();
      close_assistant(j, false, "tool_use");
      ++messages_;
    }
    const std::string assistant_uuid = parent_;
    if (r_.chance(5)) sidechain();
    JsonOut j(sink_.text());
    head(j, false);
    j.str("type", "user")
        .object("message")
        .str("role", "user")
        .array("content")
        .object()
        .str("tool_use_id", tool_id)
        .str("type", "tool_result");
    if (call.result_array) {
      j.array("content").object().str("type", "text").str("text", call.result).end_object();
      if (r_.chance(30))
        j.object().str("type", "text").str("text", t_.prose(size(20, 400))).end_object();
      j.end_array();
    } else {
      j.str("content", call.result);
    }
    j.flag("is_error", call.is_error).end_object().end_array().end_object();
    j.str("uuid", parent_)
        .str("timestamp", now())
        .str("permissionMode", "default")
        .str("promptSource", "tool")
        .num("sentAtMs", ms_)
        .str("rowSource", "live")
        .str("turnOrigin", "tool")
        .str("turnPromptId", prompt_id_)
        .num("turnPosition", turn_position_);
    if (!call.use_result.empty()) j.key("toolUseResult").raw(call.use_result);
    j.str("sourceToolAssistantUUID", assistant_uuid);
    tail(j);
    j.end_object();
    sink_.end_line();
    ++messages_;
  }

  // A subagent's lines, which the reader leaves out.
  void sidechain() {
    agent_id_ = t_.hex(8);
    side_parent_.clear();
    const std::uint64_t lines = r_.between(2, 6);
    for (std::uint64_t i = 0; i < lines; ++i) {
      JsonOut j(sink_.text());
      if (i % 2 == 0) {
        head(j, true);
        j.str("type", "user")
            .object("message")
            .str("role", "user")
            .str("content", t_.prose(size(40, 2000)))
            .end_object()
            .str("uuid", side_parent_)
            .str("timestamp", now());
        tail(j);
        j.end_object();
        sink_.end_line();
      } else {
        open_assistant(j, true);
        j.object().str("type", "text").str("text", t_.prose(size(40, 3000))).end_object();
        close_assistant(j, true, "end_turn");
      }
    }
  }

  void system_line() {
    JsonOut j(sink_.text());
    j.object()
        .str_or_null("parentUuid", parent_)
        .flag("isSidechain", false)
        .str("type", "system")
        .str("subtype", "informational")
        .str("content", t_.prose(size(20, 400)))
        .str("level", "info")
        .flag("isMeta", false);
    parent_ = uuid_v4(r_);
    j.str("uuid", parent_).str("timestamp", now());
    tail(j);
    j.end_object();
    sink_.end_line();
  }

  Random& r_;
  TextMaker t_;
  const SessionInfo& info_;
  LineSink& sink_;
  std::uint64_t target_;
  std::int64_t ms_;
  std::uint64_t cap_;
  std::uint64_t messages_ = 0;
  std::string parent_;
  std::string side_parent_;
  std::string agent_id_;
  std::string prompt_id_;
  std::string request_ref_;
  std::string message_id_;
  std::int64_t turn_position_ = 0;
  std::int64_t block_index_ = 0;
  Shape shape_;
};

// ---------------------------------------------------------------------------------------------
// Codex

// The same instructions for every rollout, as one release of the tool sends them (in the texts'
// style).
std::string make_base_instructions(TextStyle style) {
  Random random(0xC0DE);
  TextMaker t(random, style);
  std::string s = "You are a coding agent running in a terminal on the user's machine.\n\n";
  const char* const HEADINGS[] = {
      "## How you work", "## Editing files", "## Running commands",     "## Sandbox and approvals",
      "## Planning",     "## Final answer",  "## Presenting your work", "## Tests"};
  for (const char* heading : HEADINGS) {
    s.append(heading).append("\n\n");
    t.prose(s, 1600);
    s.append("\n\n- ");
    t.prose(s, 300);
    s.append(
        "\n- `apply_patch` takes a patch in this form:\n\n```\n*** Begin Patch\n*** Update File: path\n@@\n-old\n+new\n*** End Patch\n```\n\n");
  }
  return s;
}

const std::string& base_instructions_text(TextStyle style) {
  if (style == TextStyle::ascii) {
    static const std::string ascii = make_base_instructions(TextStyle::ascii);
    return ascii;
  }
  if (style == TextStyle::escapes) {
    static const std::string escapes = make_base_instructions(TextStyle::escapes);
    return escapes;
  }
  static const std::string mixed = make_base_instructions(TextStyle::mixed);
  return mixed;
}

class CodexMaker {
 public:
  CodexMaker(Random& random, const SessionInfo& info, std::uint64_t target, bool base_instructions,
             Shape shape, LineSink& sink)
      : r_(random),
        t_(random, style_of(shape)),
        info_(info),
        sink_(sink),
        target_(target),
        ms_(info.start_ms),
        cap_(text_cap(shape, target)),
        base_instructions_(base_instructions),
        shape_(shape) {}

  Written run() {
    session_meta();
    // At least one turn, also when the instructions alone fill the requested size.
    bool first = true;
    if (giant_line(shape_)) {
      for (int i = 0; i < TURNS_BEFORE_GIANT; ++i) {
        short_turn(first);
        first = false;
      }
      giant_turn();
    } else if (shape_ == Shape::tiny_lines) {
      do {
        short_turn(first);
        first = false;
      } while (sink_.bytes() < target_);
    } else {
      do {
        turn(first);
        first = false;
      } while (sink_.bytes() < target_);
    }
    return Written{messages_, ms_};
  }

 private:
  std::size_t size(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::size_t>(std::min(r_.spread(lo, hi), cap_));
  }

  // Opens a line: {"timestamp", "ordinal", "type", "payload": {
  JsonOut& open(JsonOut& j, std::string_view type) {
    ms_ += static_cast<std::int64_t>(r_.between(1, 1500));
    j.object()
        .str("timestamp", iso_time(ms_))
        .num("ordinal", ordinal_++)
        .str("type", type)
        .object("payload");
    return j;
  }
  void close(JsonOut& j, bool metadata, bool from_model) {
    j.end_object();
    if (metadata) {
      j.object("metadata")
          .str("turn_id", turn_id_)
          .str("item_id", "it_" + std::to_string(item_++))
          .str("origin", from_model ? "model" : "client")
          .end_object();
    }
    j.end_object();
    sink_.end_line();
  }

  void session_meta() {
    JsonOut j(sink_.text());
    open(j, "session_meta");
    j.str("id", info_.id)
        .str("session_id", info_.id)
        .str("timestamp", iso_time(ms_))
        .str("cwd", info_.cwd)
        .array("runtime_workspace_roots")
        .str(info_.cwd)
        .end_array()
        .str("originator", "codex-tui")
        .str("cli_version", "0.177.3")
        .str("source", "cli")
        .str("thread_source", "new")
        .str("model_provider", "openai")
        .flag("account_scoped", false)
        .num("context_window", 272000)
        .str("history_mode", "full");
    if (base_instructions_) {
      j.object("base_instructions")
          .str("text", base_instructions_text(style_of(shape_)))
          .object("provenance")
          .str("kind", "builtin")
          .str("model_family", "gpt-5-codex")
          .str("digest", "sha256:" + t_.hex(64))
          .end_object()
          .end_object();
    }
    j.object("git")
        .str("branch", "main")
        .str("commit_hash", t_.hex(40))
        .str("repository_url", "git@example.org:dev/app.git")
        .end_object();
    close(j, false, false);
  }

  void message(std::string_view role, std::string_view part_type, const std::string& text,
               bool counted) {
    JsonOut j(sink_.text());
    open(j, "response_item");
    j.str("type", "message")
        .str("role", role)
        .array("content")
        .object()
        .str("type", part_type)
        .str("text", text)
        .end_object()
        .end_array();
    close(j, true, role == "assistant");
    if (counted) ++messages_;
  }

  void event(std::string_view type, const std::function<void(JsonOut&)>& body) {
    JsonOut j(sink_.text());
    open(j, "event_msg");
    j.str("type", type);
    body(j);
    close(j, false, false);
  }

  void turn(bool first) {
    begin_turn(first);
    const std::string prompt = t_.prose(size(40, 6000));
    message("user", "input_text", prompt, true);
    event("user_message",
          [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
    const std::uint64_t steps = r_.between(1, 8);
    std::string last_text;
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      reasoning();
      const bool last = step + 1 == steps;
      if (!last) tool_round();
      token_count();
      if (last || r_.chance(40)) {
        last_text = t_.prose(size(20, 4000));
        answer(last_text);
      }
    }
    end_turn(last_text);
  }

  // A prompt and an answer of 20-200 bytes each, now and then one tool call between them (with
  // texts as short), and the records that go with them.
  void short_turn(bool first) {
    begin_turn(first);
    const std::string prompt = t_.prose(r_.between(20, 200));
    message("user", "input_text", prompt, true);
    event("user_message",
          [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
    if (r_.chance(50)) reasoning();
    if (r_.chance(10)) tool_round();
    token_count();
    const std::string text = t_.prose(size(20, 200));
    answer(text);
    end_turn(text);
  }

  // The turn that holds nearly all the rollout: a giant pasted prompt, or a short prompt whose
  // one shell call prints a giant log; then a short answer.
  void giant_turn() {
    begin_turn(false);
    // Room for the lines around the giant text and after it (a few KB).
    constexpr std::uint64_t RESERVE = 5000;
    if (shape_ == Shape::giant_user_text) {
      std::string prompt;
      t_.pasted_text(prompt, giant_budget(target_, sink_.bytes(), RESERVE), false);
      // Without the "user_message" event, which some rollouts hold: the text is there once.
      message("user", "input_text", prompt, true);
    } else if (shape_ == Shape::tiny_values) {
      const std::string prompt =
          "Plot last night's sensor samples. " + t_.prose(r_.between(20, 200));
      message("user", "input_text", prompt, true);
      event("user_message",
            [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
      reasoning();
      const std::string call_id = t_.token("call_", 16);
      const std::string channel = t_.identifier();
      std::string arguments;
      JsonOut a(arguments);
      a.object().str("channel", channel).end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "mcp__sensors__read_samples")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      // The MCP call's end event carries the tool's structured result; the output line, the
      // text the model reads.
      std::string samples;
      const std::uint64_t count =
          append_tiny_values(r_, giant_budget(target_, sink_.bytes(), RESERVE), samples);
      event("mcp_tool_call_end", [&](JsonOut& j) {
        j.str("call_id", call_id)
            .object("result")
            .object("structuredContent")
            .raw("samples", samples)
            .end_object()
            .end_object();
      });
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output")
          .str("call_id", call_id)
          .str("output", samples_read(count, channel));
      close(j, true, true);
      ++messages_;
    } else {
      const std::string prompt = "The import job died overnight. " + t_.prose(r_.between(20, 200));
      message("user", "input_text", prompt, true);
      event("user_message",
            [&](JsonOut& j) { j.str("message", prompt).array("images").end_array(); });
      reasoning();
      const std::string call_id = t_.token("call_", 16);
      std::string arguments;
      JsonOut a(arguments);
      a.object().array("command").str("bash").str("-lc");
      a.str("cat logs/" + t_.identifier() + ".log");
      a.end_array().str("workdir", info_.cwd).num("timeout_ms", 10000).end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "shell")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      // Codex keeps about 40 KB of a long output (its head and tail); the whole of it here, as a
      // reader may still meet it.
      std::string log;
      t_.log_text(log, giant_budget(target_, sink_.bytes(), RESERVE), false, ms_);
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output").str("call_id", call_id).str("output", log);
      close(j, true, true);
      ++messages_;
    }
    reasoning();
    token_count();
    const std::string text = t_.prose(size(20, 200));
    answer(text);
    end_turn(text);
  }

  // The assistant's message and the events that report it.
  void answer(const std::string& text) {
    message("assistant", "output_text", text, true);
    event("agent_message", [&](JsonOut& j) { j.str("message", text); });
    event("item_completed", [&](JsonOut& j) {
      j.str("item_id", "it_" + std::to_string(item_ - 1)).str("turn_id", turn_id_);
    });
  }

  // A turn's context and opening records, up to its prompt.
  void begin_turn(bool first) {
    turn_id_ = uuid_v7(r_, ms_);
    {
      JsonOut j(sink_.text());
      open(j, "turn_context");
      j.str("turn_id", turn_id_)
          .str("cwd", info_.cwd)
          .str("approval_policy", "on-request")
          .object("sandbox_policy")
          .str("mode", "workspace-write")
          .array("writable_roots")
          .str(info_.cwd)
          .str("/tmp")
          .end_array()
          .flag("network_access", false)
          .end_object()
          .str("model", "gpt-5-codex")
          .str("effort", "medium")
          .str("summary", "auto");
      close(j, false, false);
    }
    event("task_started",
          [&](JsonOut& j) { j.str("turn_id", turn_id_).num("model_context_window", 272000); });
    if (first || r_.chance(30)) {
      event("thread_settings_applied",
            [](JsonOut& j) { j.str("model", "gpt-5-codex").str("effort", "medium"); });
      message(
          "developer", "input_text",
          "<permissions instructions>\nFilesystem sandboxing: workspace-write. The shell may write inside " +
              info_.cwd +
              " and /tmp.\nNetwork access is restricted. Approval policy: on-request.\n</permissions instructions>",
          false);
      message("developer", "input_text", "<collaboration_mode>default</collaboration_mode>", false);
    }
    if (first) additional_tools();
    if (first || r_.chance(20)) {
      message(
          "user", "input_text",
          "<environment_context>\n  <cwd>" + info_.cwd +
              "</cwd>\n  <approval_policy>on-request</approval_policy>\n  <sandbox_mode>workspace-write</sandbox_mode>\n  <network_access>restricted</network_access>\n  <shell>bash</shell>\n</environment_context>",
          false);
    }
    if (r_.chance(10)) {
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "configuration_update")
          .object("changes")
          .str("model", "gpt-5-codex")
          .str("effort", "high")
          .end_object();
      close(j, true, false);
    }
  }

  // The records that close a turn.
  void end_turn(const std::string& last_text) {
    {
      JsonOut j(sink_.text());
      open(j, "world_state");
      j.str("turn_id", turn_id_)
          .object("git")
          .str("branch", "main")
          .array("dirty_files")
          .str(t_.file_path())
          .str(t_.file_path())
          .end_array()
          .end_object();
      close(j, false, false);
    }
    if (r_.chance(5)) {
      event("turn_aborted",
            [&](JsonOut& j) { j.str("turn_id", turn_id_).str("reason", "interrupted"); });
    } else {
      event("task_complete", [&](JsonOut& j) {
        j.str("turn_id", turn_id_).str_or_null("last_agent_message", last_text);
      });
    }
  }

  void additional_tools() {
    JsonOut j(sink_.text());
    open(j, "response_item");
    j.str("type", "additional_tools").array("tools");
    const char* const NAMES[] = {"view_image", "web_search", "update_plan", "read_mcp_resource",
                                 "list_mcp_resources"};
    for (const char* name : NAMES) {
      j.object()
          .str("name", name)
          .str("description", t_.prose(size(40, 400)))
          .object("parameters")
          .str("type", "object")
          .object("properties")
          .object("path")
          .str("type", "string")
          .end_object()
          .object("limit")
          .str("type", "integer")
          .num("minimum", 1)
          .end_object()
          .end_object()
          .array("required")
          .str("path")
          .end_array()
          .flag("additionalProperties", false)
          .end_object()
          .end_object();
    }
    j.end_array();
    close(j, true, true);
  }

  void reasoning() {
    JsonOut j(sink_.text());
    open(j, "response_item");
    std::string encrypted = "gAAAAA";
    t_.base64(encrypted, size(300, 6000));
    // Drawn last part first, as always (see sessions.h).
    const std::string body = t_.prose(size(40, 800));
    const std::string title = t_.prose(size(10, 60));
    j.str("type", "reasoning")
        .array("summary")
        .object()
        .str("type", "summary_text")
        .str("text", "**" + title + "**\n\n" + body)
        .end_object()
        .end_array()
        .null("content")
        .str("encrypted_content", encrypted);
    close(j, true, true);
  }

  void tool_round() {
    const std::string call_id = t_.token("call_", 16);
    const std::uint64_t kind = r_.below(100);
    if (kind < 60) {
      // Arguments are JSON text inside a JSON string: every quote and backslash doubled up.
      std::string arguments;
      JsonOut a(arguments);
      a.object().array("command").str("bash").str("-lc");
      if (r_.chance(50)) {
        // Drawn last part first, as always (see sessions.h).
        const std::string path = t_.file_path();
        const std::string word = t_.identifier();
        a.str(std::string(t_.either("rg -n \"", "rg -n '")) + word +
              std::string(t_.either("\\(\" ", "[(]' ")) + path);
      } else {
        const std::string path = t_.file_path();
        const std::uint64_t last_line = r_.between(20, 400);
        a.str("sed -n '1," + std::to_string(last_line) + "p' " + path);
      }
      a.end_array().str("workdir", info_.cwd).num("timeout_ms", 10000).end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "shell")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output").str("call_id", call_id);
      if (r_.chance(25)) {
        j.array("output")
            .object()
            .str("type", "input_text")
            .str("text", "Exit code: 0\nWall time: 0.8 seconds")
            .end_object()
            .object()
            .str("type", "input_text")
            .str("text", "Output:\n" + t_.terminal(size(60, 30000)))
            .end_object()
            .end_array();
      } else {
        j.str("output", t_.terminal(size(60, 40000)));
      }
      close(j, true, true);
      ++messages_;
    } else if (kind < 88) {
      std::string patch = "*** Begin Patch\n*** Update File: " + t_.file_path() + "\n@@\n";
      std::string body = t_.code(size(60, 8000));
      for (std::size_t start = 0; start < body.size();) {
        std::size_t stop = body.find('\n', start);
        if (stop == std::string::npos) stop = body.size();
        patch.push_back("+- "[r_.below(3)]);
        patch.append(body, start, stop - start).push_back('\n');
        start = stop + 1;
      }
      patch.append("*** End Patch\n");
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "custom_tool_call")
            .str("status", "completed")
            .str("call_id", call_id)
            .str("name", "apply_patch")
            .str("input", patch);
        close(j, true, true);
        ++messages_;
      }
      JsonOut j(sink_.text());
      open(j, "response_item");
      const std::string updated = t_.file_path();
      // Codex reports in JSON text; plain ASCII texts take the report's own text instead.
      j.str("type", "custom_tool_call_output")
          .str("call_id", call_id)
          .str("output",
               shape_ == Shape::ascii
                   ? "Success. Updated the following files:\nM " + updated + "\n"
                   : "{\"output\":\"Success. Updated the following files:\\nM " + updated +
                         "\\n\",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.0}}");
      close(j, true, true);
      ++messages_;
    } else if (kind < 94) {
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "web_search_call")
          .str("status", "completed")
          .object("action")
          .str("type", "search")
          .str("query", t_.prose(size(10, 100)))
          .end_object();
      close(j, true, true);
      ++messages_;
    } else {
      std::string arguments;
      JsonOut a(arguments);
      a.object()
          .str("server", "docs")
          .str("tool", "search")
          .object("arguments")
          .str("query", t_.prose(size(10, 200)))
          .num("limit", 5)
          .end_object()
          .end_object();
      {
        JsonOut j(sink_.text());
        open(j, "response_item");
        j.str("type", "function_call")
            .str("name", "mcp__docs__search")
            .str("arguments", arguments)
            .str("call_id", call_id);
        close(j, true, true);
        ++messages_;
      }
      JsonOut j(sink_.text());
      open(j, "response_item");
      j.str("type", "function_call_output")
          .str("call_id", call_id)
          .str("output", t_.prose(size(60, 12000)));
      close(j, true, true);
      ++messages_;
    }
  }

  void token_count() {
    const std::int64_t input = static_cast<std::int64_t>(r_.below(200000));
    event("token_count", [&](JsonOut& j) {
      j.object("info")
          .object("total_token_usage")
          .num("input_tokens", input)
          .num("cached_input_tokens", input / 2)
          .num("output_tokens", static_cast<std::int64_t>(r_.below(9000)))
          .num("total_tokens", input + 9000)
          .end_object()
          .num("model_context_window", 272000)
          .end_object()
          .object("rate_limits")
          .object("primary")
          .raw("used_percent", fraction(r_.below(1000000)))
          .num("window_minutes", 300)
          .num("resets_in_seconds", static_cast<std::int64_t>(r_.below(18000)))
          .end_object()
          .end_object();
    });
    if (r_.chance(40)) {
      JsonOut j(sink_.text());
      open(j, "token_usage_record");
      j.str("turn_id", turn_id_)
          .num("input_tokens", input)
          .num("cached_input_tokens", input / 2)
          .num("output_tokens", static_cast<std::int64_t>(r_.below(900)))
          .num("reasoning_output_tokens", static_cast<std::int64_t>(r_.below(300)))
          .num("total_tokens", input + 900);
      close(j, false, false);
    }
  }

  Random& r_;
  TextMaker t_;
  const SessionInfo& info_;
  LineSink& sink_;
  std::uint64_t target_;
  std::int64_t ms_;
  std::uint64_t cap_;
  bool base_instructions_;
  std::uint64_t messages_ = 0;
  std::int64_t ordinal_ = 0;
  std::uint64_t item_ = 0;
  std::string turn_id_;
  Shape shape_;
};

// ---------------------------------------------------------------------------------------------
// Grok

class GrokMaker {
 public:
  GrokMaker(Random& random, const SessionInfo& info, std::uint64_t target, Shape shape,
            LineSink& sink)
      : r_(random),
        t_(random, style_of(shape)),
        info_(info),
        sink_(sink),
        target_(target),
        ms_(info.start_ms),
        cap_(text_cap(shape, target)),
        shape_(shape) {}

  Written run() {
    {
      // Grok writes non-ASCII as \u escapes, so its lines exercise the parser's unescaping.
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "system")
          .str("content", "You are a coding assistant working in the user's project at " +
                              info_.cwd + ". " + t_.prose(size(400, 4000)))
          .end_object();
      sink_.end_line();
    }
    if (giant_line(shape_)) {
      for (int i = 0; i < TURNS_BEFORE_GIANT; ++i) short_turn();
      giant_turn();
    } else if (shape_ == Shape::tiny_lines) {
      do short_turn();
      while (sink_.bytes() < target_);
    } else {
      do turn();
      while (sink_.bytes() < target_);
    }
    return Written{messages_, ms_};
  }

 private:
  std::size_t size(std::uint64_t lo, std::uint64_t hi) {
    return static_cast<std::size_t>(std::min(r_.spread(lo, hi), cap_));
  }

  void turn() {
    ms_ += static_cast<std::int64_t>(r_.between(5000, 600000));
    {
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "user")
          .array("content")
          .object()
          .str("type", "text")
          .str("text", t_.prose(size(40, 6000)))
          .end_object();
      if (r_.chance(20))
        j.object().str("type", "text").str("text", t_.prose(size(20, 800))).end_object();
      j.end_array().end_object();
      sink_.end_line();
      ++messages_;
    }
    const std::uint64_t steps = r_.between(1, 8);
    for (std::uint64_t step = 0; step < steps && sink_.bytes() < target_; ++step) {
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      const bool last = step + 1 == steps;
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "assistant")
          .str("content", last || r_.chance(60) ? t_.prose(size(20, 4000)) : "");
      std::vector<std::string> ids;
      if (!last) {
        j.array("tool_calls");
        const std::uint64_t calls = r_.chance(80) ? 1 : r_.between(2, 3);
        for (std::uint64_t c = 0; c < calls; ++c) ids.push_back(tool_call(j));
        j.end_array();
      }
      j.end_object();
      sink_.end_line();
      ++messages_;
      tool_results(ids);
      if (r_.chance(8)) {
        // The tool's own reminder: a user record the reader leaves out.
        JsonOut k(sink_.text(), true);
        k.object()
            .str("type", "user")
            .str("synthetic_reason", "context_reminder")
            .array("content")
            .object()
            .str("type", "text")
            .str("text", "<system-reminder>The file " + t_.file_path() +
                             " has changed on disk since it was last read.</system-reminder>")
            .end_object()
            .end_array()
            .end_object();
        sink_.end_line();
      }
    }
  }

  // A prompt and an answer of 20-200 bytes each, now and then one tool call between them (with
  // texts as short).
  void short_turn() {
    ms_ += static_cast<std::int64_t>(r_.between(5000, 600000));
    user_record(t_.prose(r_.between(20, 200)));
    if (r_.chance(10)) {
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      JsonOut j(sink_.text(), true);
      j.object()
          .str("type", "assistant")
          .str("content", r_.chance(60) ? t_.prose(size(20, 200)) : "")
          .array("tool_calls");
      const std::vector<std::string> ids{tool_call(j)};
      j.end_array().end_object();
      sink_.end_line();
      ++messages_;
      tool_results(ids);
    }
    answer();
  }

  // The turn that holds nearly all the history: a giant pasted prompt, or a short prompt whose
  // one command prints a giant log; then a short answer.
  void giant_turn() {
    ms_ += static_cast<std::int64_t>(r_.between(5000, 600000));
    // Room for the records around the giant text and after it.
    constexpr std::uint64_t RESERVE = 2000;
    if (shape_ == Shape::giant_user_text) {
      std::string prompt;
      t_.pasted_text(prompt, giant_budget(target_, sink_.bytes(), RESERVE), true);
      user_record(prompt);
    } else if (shape_ == Shape::tiny_values) {
      user_record("Plot last night's sensor samples. " + t_.prose(r_.between(20, 200)));
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      const std::string id = t_.token("call_", 12);
      const std::string channel = t_.identifier();
      std::string arguments;
      JsonOut a(arguments);
      a.object().str("channel", channel).end_object();
      {
        JsonOut j(sink_.text(), true);
        j.object()
            .str("type", "assistant")
            .str("content", "")
            .array("tool_calls")
            .object()
            .str("id", id)
            .str("name", "read_samples")
            .str("arguments", arguments)
            .end_object()
            .end_array()
            .end_object();
        sink_.end_line();
        ++messages_;
      }
      // The tool's structured result beside the text the model reads.
      std::string samples;
      const std::uint64_t count =
          append_tiny_values(r_, giant_budget(target_, sink_.bytes(), RESERVE), samples);
      JsonOut k(sink_.text(), true);
      k.object()
          .str("type", "tool_result")
          .str("tool_call_id", id)
          .str("content", samples_read(count, channel))
          .object("structured_content")
          .raw("samples", samples)
          .end_object()
          .end_object();
      sink_.end_line();
      ++messages_;
    } else {
      user_record("The import job died overnight. " + t_.prose(r_.between(20, 200)));
      ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
      const std::string id = t_.token("call_", 12);
      std::string arguments;
      JsonOut a(arguments);
      a.object()
          .str("path", "logs")
          .str("command", "cat logs/" + t_.identifier() + ".log")
          .num("timeout", 120)
          .end_object();
      {
        JsonOut j(sink_.text(), true);
        j.object()
            .str("type", "assistant")
            .str("content", "")
            .array("tool_calls")
            .object()
            .str("id", id)
            .str("name", "run_command")
            .str("arguments", arguments)
            .end_object()
            .end_array()
            .end_object();
        sink_.end_line();
        ++messages_;
      }
      std::string log;
      t_.log_text(log, giant_budget(target_, sink_.bytes(), RESERVE), true, ms_);
      JsonOut k(sink_.text(), true);
      k.object()
          .str("type", "tool_result")
          .str("tool_call_id", id)
          .str("content", log)
          .end_object();
      sink_.end_line();
      ++messages_;
    }
    answer();
  }

  void user_record(const std::string& text) {
    JsonOut j(sink_.text(), true);
    j.object()
        .str("type", "user")
        .array("content")
        .object()
        .str("type", "text")
        .str("text", text)
        .end_object()
        .end_array()
        .end_object();
    sink_.end_line();
    ++messages_;
  }

  // A short reply without tool calls.
  void answer() {
    ms_ += static_cast<std::int64_t>(r_.between(500, 20000));
    JsonOut j(sink_.text(), true);
    j.object().str("type", "assistant").str("content", t_.prose(size(20, 200))).end_object();
    sink_.end_line();
    ++messages_;
  }

  // One entry of an assistant record's "tool_calls"; returns its id.
  std::string tool_call(JsonOut& j) {
    std::string id = t_.token("call_", 12);
    std::string arguments;
    JsonOut a(arguments);
    const char* const TOOLS[] = {"read_file", "edit_file", "run_command", "search", "write_file"};
    std::string_view name = pick(r_, TOOLS);
    a.object().str("path", t_.file_path());
    if (name == "edit_file" || name == "write_file") {
      a.str("old", t_.code(size(20, 1500))).str("new", t_.code(size(20, 3000)));
    } else if (name == "run_command") {
      a.str("command", t_.either("make test && echo \"done ✅\"", "make test && echo done"))
          .num("timeout", 120);
    }
    a.end_object();
    j.object().str("id", id).str("name", name).str("arguments", arguments).end_object();
    return id;
  }

  // The tool_result records for the calls with these ids.
  void tool_results(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      JsonOut k(sink_.text(), true);
      k.object()
          .str("type", "tool_result")
          .str("tool_call_id", id)
          .str("content", r_.chance(50) ? t_.terminal(size(40, 30000)) : t_.code(size(40, 20000)))
          .end_object();
      sink_.end_line();
      ++messages_;
    }
  }

  Random& r_;
  TextMaker t_;
  const SessionInfo& info_;
  LineSink& sink_;
  std::uint64_t target_;
  std::int64_t ms_;
  std::uint64_t cap_;
  Shape shape_;
  std::uint64_t messages_ = 0;
};

}  // namespace

std::optional<Shape> shape_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(SHAPE_NAMES); ++i) {
    if (SHAPE_NAMES[i] == name) return static_cast<Shape>(i);
  }
  return std::nullopt;
}

Written write_claude(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                     Shape shape, LineSink& sink) {
  return ClaudeMaker(random, info, target_bytes, shape, sink).run();
}

Written write_codex(Random& random, const SessionInfo& info, std::uint64_t target_bytes,
                    bool base_instructions, Shape shape, LineSink& sink) {
  return CodexMaker(random, info, target_bytes, base_instructions, shape, sink).run();
}

Written write_grok(Random& random, const SessionInfo& info, std::uint64_t target_bytes, Shape shape,
                   LineSink& sink) {
  return GrokMaker(random, info, target_bytes, shape, sink).run();
}

std::string grok_summary(Random& random, const SessionInfo& info, const Written& written,
                         std::uint64_t records, Shape shape) {
  TextMaker t(random, style_of(shape));
  std::string out;
  std::string summary = t.prose(40);
  // Pretty-printed with two spaces, as Grok keeps it.
  out = "{\n  \"info\": {\n    \"cwd\": ";
  append_json_text(out, info.cwd, false);
  out += ",\n    \"id\": ";
  append_json_text(out, info.id, false);
  out += "\n  },\n  \"session_summary\": ";
  append_json_text(out, summary, false);
  out += ",\n  \"created_at\": \"" + iso_time(info.start_ms) + "\",\n  \"updated_at\": \"" +
         iso_time(written.end_ms) + "\",\n  \"num_messages\": " + std::to_string(records) +
         ",\n  \"num_chat_messages\": " + std::to_string(written.messages) +
         ",\n  \"current_model_id\": \"grok-4\",\n  \"chat_format_version\": 1\n}";
  return out;
}

std::string uuid_v4(Random& random) {
  std::uint64_t a = random.next();
  std::uint64_t b = random.next();
  a = (a & ~0xF000ULL) | 0x4000ULL;                         // version 4
  b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // RFC variant
  std::string out;
  out.reserve(36);
  for (int i = 15; i >= 0; --i) {
    out.push_back(HEX[(a >> (i * 4)) & 0xF]);
    if (i == 8 || i == 4) out.push_back('-');
  }
  out.push_back('-');
  for (int i = 15; i >= 0; --i) {
    out.push_back(HEX[(b >> (i * 4)) & 0xF]);
    if (i == 12) out.push_back('-');
  }
  return out;
}

std::string uuid_v7(Random& random, std::int64_t ms) {
  std::string out = uuid_v4(random);
  std::string stamp;
  for (int i = 11; i >= 0; --i)
    stamp.push_back(HEX[(static_cast<std::uint64_t>(ms) >> (i * 4)) & 0xF]);
  out.replace(0, 8, stamp, 0, 8);
  out.replace(9, 4, stamp, 8, 4);
  out[14] = '7';
  return out;
}

std::string iso_time(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buffer;
}

std::string claude_project_folder(std::string_view cwd) {
  std::string out;
  for (std::size_t i = 0; i < cwd.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(cwd[i]);
    if ((c & 0xC0) == 0x80) continue;  // one hyphen per character, not per byte
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out.push_back(keep ? static_cast<char>(c) : '-');
  }
  return out;
}

std::string grok_project_folder(std::string_view cwd) {
  static constexpr char UPPER[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : cwd) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(UPPER[c >> 4]);
      out.push_back(UPPER[c & 15]);
    }
  }
  if (out == ".") return "%2E";
  if (out == "..") return "%2E%2E";
  return out;
}

std::string pick_cwd(Random& random, bool ascii_only) {
  std::string cwd;
  do cwd = pick(random, CWDS);
  while (ascii_only && std::any_of(cwd.begin(), cwd.end(), [](char c) { return c & 0x80; }));
  return cwd;
}

}  // namespace driftbox::bench
