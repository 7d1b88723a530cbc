// What the session makers of the three tools share: writing JSON in the tools' own key
// orders, the word and name pools, the text maker behind every drawn text, and the sizes
// each shape allows. Seeded like everything here: integer arithmetic on Random only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gen/sessions.h"

namespace driftbox::bench {

inline constexpr char HEX[] = "0123456789abcdef";

inline void append_hex4(std::string& out, unsigned value) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(value >> shift) & 0xF]);
}

// JSON string text as the tools write it: quote, backslash and the usual control letters
// escaped, other control characters as \u00XX. ascii_only also writes every non-ASCII character
// as \uXXXX (surrogate pairs above U+FFFF), as writers with an "ensure ASCII" setting do.
inline void append_json_text(std::string& out, std::string_view s, bool ascii_only) {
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
inline std::size_t json_text_size(std::string_view s, bool ascii_only) {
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
inline std::string_view pick(Random& random, const char* const (&items)[N]) {
  return items[random.below(N)];
}

// The word tables stay packed like prose; the formatter would set them in columns.
// clang-format off
inline const char* const WORDS[] = {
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
inline const char* const FOREIGN[] = {
    "café", "naïve", "façade", "Größe", "über", "déjà", "señal", "Ångström", "smörgåsbord",
    "日本語", "テスト", "中文字符", "한국어", "привет", "значение", "Ελληνικά", "שלום", "مرحبا",
    "→", "—", "…", "«ÉTÉ»", "µs", "°C", "±0.5", "€4,35", "½", "×", "≤", "≠", "∞", "ñandú",
};
inline const char* const EMOJI[] = {"✅", "🚀", "👍🏽", "🎉", "🐛", "⚠️", "🔥", "💡", "❌", "🧪", "📦", "👀", "🤔"};
// What the ascii shape writes in their place, entry for entry.
inline const char* const FOREIGN_ASCII[] = {
    "cafe", "naive", "facade", "Groesse", "ueber", "deja", "senal", "Angstrom", "smorgasbord",
    "nihongo", "tesuto", "zhongwen", "hangugeo", "privet", "znachenie", "Ellinika", "shalom", "marhaba",
    "->", "--", "...", "<<ETE>>", "us", "deg C", "+-0.5", "EUR 4,35", "1/2", "x", "<=", "!=", "inf", "nandu",
};
inline const char* const EMOJI_ASCII[] = {"[ok]", ":rocket:", ":+1:", ":tada:", ":bug:", "(!)", ":fire:", ":bulb:", "[x]", ":test:", ":package:", ":eyes:", ":thinking:"};
inline const char* const EXTENSIONS[] = {".py", ".rs", ".ts", ".go", ".cc", ".h", ".md", ".json", ".toml", ".sh"};
inline const char* const FOLDERS[] = {"src", "lib", "tests", "app", "core", "utils", "api", "cmd", "docs", "scripts", "internal", "pkg"};
// clang-format on
static_assert(std::size(FOREIGN) == std::size(FOREIGN_ASCII));
static_assert(std::size(EMOJI) == std::size(EMOJI_ASCII));
// People a log names: now and then a name that is not ASCII.
inline const char* const PEOPLE[] = {"ana",    "ben",   "chloe", "dmitri", "José",  "Zoë",
                                     "Łukasz", "Søren", "mei",   "omar",   "priya", "sam",
                                     "Ítalo",  "Björk", "tom",   "yuki"};
inline const char* const CWDS[] = {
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

inline TextStyle style_of(Shape shape) {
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

  /// A prompt or an answer of the short turns: 20-200 bytes of prose.
  std::string short_prose() { return prose(r_.between(20, 200)); }
  /// The short prompts before a giant tool result: a log that a shell call prints
  /// (giant-tool-result), the samples that a tool reads (tiny-values).
  std::string log_prompt() { return "The import job died overnight. " + short_prose(); }
  std::string samples_prompt() { return "Plot last night's sensor samples. " + short_prose(); }
  /// The log of giant-tool-result: "logs/<identifier>.log".
  std::string log_path() { return "logs/" + identifier() + ".log"; }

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
inline std::string_view utf8_prefix(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// "0.0123"-style literal from an integer count of ten-thousandths.
inline std::string fraction(std::uint64_t ten_thousandths) {
  std::string digits = std::to_string(ten_thousandths % 10000);
  return std::to_string(ten_thousandths / 10000) + "." + std::string(4 - digits.size(), '0') +
         digits;
}

// The shapes made of short turns, whose drawn texts all stay short (a giant text is not drawn
// from the corpus but made to measure).
inline bool short_turns(Shape shape) {
  return shape == Shape::giant_tool_result || shape == Shape::giant_user_text ||
         shape == Shape::tiny_lines || shape == Shape::tiny_values;
}

// The shapes of a few short turns and then one giant line.
inline bool giant_line(Shape shape) {
  return shape == Shape::giant_tool_result || shape == Shape::giant_user_text ||
         shape == Shape::tiny_values;
}

// The longest text a maker draws: an eighth of the session, or short for the shapes of short
// turns.
inline std::uint64_t text_cap(Shape shape, std::uint64_t target) {
  return short_turns(shape) ? 200 : std::max<std::uint64_t>(200, target / 8);
}

// The turns the giant shapes open with, before the giant one.
inline constexpr int TURNS_BEFORE_GIANT = 3;

// The tiny-values shape's giant line: a tool's structured result of single digits, as a sensor
// or a pixel dump gives them, "[3,1,4,...]" of about bytes bytes. Appends it to out and returns
// how many values it holds.
inline std::uint64_t append_tiny_values(Random& random, std::size_t bytes, std::string& out) {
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

// The input of the tiny-values shape's tool call, as JSON text: {"channel":"..."}.
inline std::string channel_input(std::string_view channel) {
  std::string input;
  JsonOut(input).object().str("channel", channel).end_object();
  return input;
}

// What the tiny-values shape's tool call returns: the values of about bytes bytes (its structured
// result) and the text the model reads, "Read 17000000 samples from channel c.".
struct Samples {
  std::string values;
  std::string text;
};
inline Samples read_samples(Random& random, std::size_t bytes, std::string_view channel) {
  Samples samples;
  const std::uint64_t count = append_tiny_values(random, bytes, samples.values);
  samples.text =
      "Read " + std::to_string(count) + " samples from channel " + std::string(channel) + ".";
  return samples;
}

// What a giant text may take: the rest of the session's size once reserve bytes are kept for the
// lines around and after it; never nothing, so that a tiny size still has its giant text.
inline std::size_t giant_budget(std::uint64_t target, std::uint64_t written,
                                std::uint64_t reserve) {
  return static_cast<std::size_t>(target > written + reserve + 1000 ? target - written - reserve
                                                                    : 1000);
}

}  // namespace driftbox::bench
