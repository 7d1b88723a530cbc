// The listing of sessions: which files, in which order and under which id, as driftbox itself
// finds them; what each is, from the head of its file.
#include "listing/listing.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "discovery/home.h"
#include "json/json.h"
#include "listing/display.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "resolution/resolution.h"
#include "tools/registry.h"
#include "transcript/transcript.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t DEFAULT_COUNT = 20;
// The widest a description in a completion gets: shells show one line per candidate.
constexpr std::size_t COMPLETION_COLUMNS = 120;
// A working directory wider than this pushes its line's prompt out rather than every line's.
constexpr std::size_t CWD_COLUMNS = 40;

enum class Form { lines, json, completion };

struct Options {
  std::optional<std::size_t> tool;
  std::optional<std::size_t> count = DEFAULT_COUNT;  // nullopt: all
  Form form = Form::lines;
  std::string word;  // what a completed id starts with
  bool help = false;
  bool version = false;
};

// "{before}'{argument}'{after}", appended in place: GCC 12 at -O3 reports "'" + std::string(x)
// as an overlapping memcpy (-Wrestrict), a false alarm.
Error about_argument(std::string_view before, std::string_view argument, std::string_view after) {
  std::string message(before);
  message.append("'").append(lossy_utf8(argument)).append("'").append(after);
  return Error{std::move(message)};
}

Result<std::size_t> parse_count(std::string_view text) {
  std::size_t count = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) {
    return about_argument("invalid count ", text, "");
  }
  return count;
}

Result<Options> parse_options(std::span<const Tool* const> tools,
                              const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The value of an option given as "--name=value" or as the next argument.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        return arg.substr(name.size() + 1);
      }
      if (arg == name && i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.version = true;
    } else if (arg == "-a" || arg == "--all") {
      options.count = std::nullopt;
    } else if (arg == "--json") {
      options.form = Form::json;
    } else if (arg == "-n" || arg == "--count" || arg.starts_with("--count=")) {
      std::optional<std::string> text = value(arg == "-n" ? "-n" : "--count");
      if (!text) return about_argument("", arg, " needs a count");
      Result<std::size_t> count = parse_count(*text);
      if (!count) return count.take_error();
      options.count = *count;
    } else if (arg == "--complete" || arg.starts_with("--complete=")) {
      std::optional<std::string> word = value("--complete");
      if (!word) return about_argument("", arg, " needs a word");
      options.form = Form::completion;
      options.word = std::move(*word);
    } else if (arg.size() > 1 && arg.starts_with("-")) {
      return about_argument("unknown option ", arg, "");
    } else if (std::optional<std::size_t> tool = tool_named(tools, arg)) {
      if (options.tool) return about_argument("unexpected argument ", arg, "");
      options.tool = tool;
    } else {
      return about_argument("unknown tool ", arg, "");
    }
  }
  return options;
}

// One session as a line shows it.
struct Shown {
  const DatedSession* session;
  std::string id;                     // the whole id its path holds
  std::optional<std::string> prefix;  // the shortest that driftbox takes for it alone
  SessionHead head;
};

// "42s", "5m", "3h", "12d", "2y": how long ago the session last changed.
std::string age_text(const std::optional<ModificationTime>& time, const struct timespec& now) {
  if (!time) return "?";
  const std::int64_t seconds = std::max<std::int64_t>(0, now.tv_sec - time->seconds);
  constexpr std::int64_t MINUTE = 60, HOUR = 60 * MINUTE, DAY = 24 * HOUR, YEAR = 365 * DAY;
  if (seconds < MINUTE) return std::to_string(seconds) + "s";
  if (seconds < HOUR) return std::to_string(seconds / MINUTE) + "m";
  if (seconds < DAY) return std::to_string(seconds / HOUR) + "h";
  if (seconds < YEAR) return std::to_string(seconds / DAY) + "d";
  return std::to_string(seconds / YEAR) + "y";
}

// The working directory for display: the home folder as "~", "?" when the head names none.
std::string cwd_text(const std::optional<std::string>& cwd, const std::string& home) {
  if (!cwd) return "?";
  std::string_view text = *cwd;
  std::string_view base = home;
  while (base.size() > 1 && base.ends_with('/')) base.remove_suffix(1);
  if (!base.empty() && base != "/" && text.starts_with(base) &&
      (text.size() == base.size() || text[base.size()] == '/')) {
    // Appended in place: GCC 12 at -O3 reports "~" + std::string(...) as an overlapping memcpy
    // (-Wrestrict), a false alarm.
    std::string shown = "~";
    shown.append(text.substr(base.size()));
    return display_text(shown);
  }
  return display_text(text);
}

// What follows the folder: the port's origin, then the first prompt.
std::string about_text(const SessionHead& head) {
  std::string text;
  if (head.port) {
    text = "[port of ";
    text.append(display_text(head.port->tool))
        .append(" ")
        .append(display_text(head.port->session_id))
        .append("]");
  }
  const std::string prompt = one_line(head.prompt);
  if (!prompt.empty()) {
    if (!text.empty()) text.push_back(' ');
    text.append(prompt);
  }
  return text;
}

void pad_to(std::string& line, std::size_t start, std::size_t columns) {
  const std::size_t used = columns_of(std::string_view(line).substr(start));
  if (used < columns) line.append(columns - used, ' ');
}

void append_json_or_null(const std::optional<std::string>& text, std::string& out) {
  if (text) {
    json::append_json_string(lossy_utf8(*text), out);
  } else {
    out.append("null");
  }
}

void append_json_line(const Shown& shown, std::span<const Tool* const> tools, std::string& out) {
  // Keys in byte order, as every JSON text the program writes.
  out.append("{\"cwd\":");
  append_json_or_null(shown.head.cwd, out);
  out.append(",\"id\":");
  json::append_json_string(shown.id, out);
  out.append(",\"modified\":");
  if (shown.session->time) {
    std::string stamp;
    append_timestamp({static_cast<time_t>(shown.session->time->seconds),
                      static_cast<long>(shown.session->time->nanoseconds)},
                     stamp);
    json::append_json_string(stamp, out);
  } else {
    out.append("null");
  }
  out.append(",\"path\":");
  json::append_json_string(path_text(shown.session->path), out);
  out.append(",\"port\":");
  if (shown.head.port) {
    out.append("{\"session\":");
    json::append_json_string(lossy_utf8(shown.head.port->session_id), out);
    out.append(",\"tool\":");
    json::append_json_string(lossy_utf8(shown.head.port->tool), out);
    out.push_back('}');
  } else {
    out.append("null");
  }
  out.append(",\"prefix\":");
  append_json_or_null(shown.prefix, out);
  out.append(",\"prompt\":");
  append_json_or_null(
      shown.head.prompt.empty() ? std::nullopt : std::optional<std::string>(shown.head.prompt),
      out);
  out.append(",\"tool\":");
  json::append_json_string(tools[shown.session->tool_index]->name(), out);
  out.append("}\n");
}

// The sessions the options ask for, newest first, with what their lines show.
std::vector<Shown> select(std::span<const Tool* const> tools, const Options& options,
                          const std::vector<DatedSession>& sessions) {
  std::vector<Shown> shown;
  std::vector<std::size_t> wanted;  // positions in sessions
  std::vector<std::string> ids;
  ids.reserve(sessions.size());
  std::unordered_set<std::string_view> seen;
  // Which files is_session was asked of, and turned down.
  std::vector<char> asked(sessions.size(), 0), turned_down(sessions.size(), 0);
  for (const DatedSession& session : sessions) {
    ids.push_back(tools[session.tool_index]->id_in_path(session.path));
  }
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (options.count && shown.size() == *options.count) break;
    if (options.tool && sessions[i].tool_index != *options.tool) continue;
    if (options.form == Form::completion) {
      // A completion offers the whole id, once, as the shell can insert it.
      const std::string& id = ids[i];
      // An id holding a control character (C0, DEL, C1, bidi) is not offered: the shell would
      // put it on the command line as it is.
      if (id.empty() || !id.starts_with(options.word) || holds_control_character(id)) continue;
      if (!seen.insert(id).second) continue;
    }
    // Asked only of the sessions that would be shown: for a Codex rollout it reads the head.
    asked[i] = 1;
    if (!tools[sessions[i].tool_index]->is_session(sessions[i].path)) {
      turned_down[i] = 1;
      continue;
    }
    shown.push_back({&sessions[i], ids[i], std::nullopt, {}});
    wanted.push_back(i);
  }
  if (options.form != Form::completion) {
    std::vector<std::string> texts;
    texts.reserve(sessions.size());
    // A file known to be no session holds no prefix, as driftbox passes it over; those not
    // asked are asked only where one holds a prefix besides its session alone, and not at all
    // once every file was asked (a whole listing).
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      texts.push_back(turned_down[i] ? std::string() : path_text(sessions[i].path));
      if (turned_down[i]) ids[i].clear();
    }
    std::function<bool(std::size_t)> offered;
    if (std::find(asked.begin(), asked.end(), 0) != asked.end()) {
      offered = [&](std::size_t i) {
        const DatedSession& session = sessions[i];
        return !turned_down[i] && (asked[i] || tools[session.tool_index]->is_session(session.path));
      };
    }
    const std::vector<std::optional<std::size_t>> sizes =
        shortest_unique_prefixes(tools, texts, ids, wanted, offered);
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (sizes[w]) shown[w].prefix = ids[wanted[w]].substr(0, *sizes[w]);
    }
  }
  for (Shown& s : shown) {
    // A session whose head cannot be read is still listed, without a prompt.
    Result<SessionHead> head = tools[s.session->tool_index]->read_head(s.session->path);
    if (head) s.head = std::move(head).value();
  }
  return shown;
}

std::string rendered(std::span<const Tool* const> tools, const Options& options,
                     const std::vector<Shown>& shown, std::optional<std::size_t> width) {
  const struct timespec now = now_time();
  const std::string home = path_text(home_dir());
  std::string out;
  if (options.form == Form::json) {
    for (const Shown& s : shown) append_json_line(s, tools, out);
    return out;
  }
  if (options.form == Form::completion) {
    for (const Shown& s : shown) {
      std::string about = age_text(s.session->time, now) + " " +
                          std::string(tools[s.session->tool_index]->name()) + " " +
                          cwd_text(s.head.cwd, home);
      const std::string rest = about_text(s.head);
      if (!rest.empty()) about.append(" ").append(rest);
      out.append(s.id).append("\t").append(cut_to_columns(about, COMPLETION_COLUMNS)).append("\n");
    }
    return out;
  }
  // Where no id does, the path names the session: driftbox reads a file it is given.
  std::vector<std::string> names, cwds;
  std::size_t name_columns = 0, cwd_columns = 0;
  for (const Shown& s : shown) {
    names.push_back(s.prefix ? display_text(*s.prefix) : display_text(path_text(s.session->path)));
    cwds.push_back(cwd_text(s.head.cwd, home));
    name_columns = std::max(name_columns, columns_of(names.back()));
    cwd_columns = std::max(cwd_columns, std::min(CWD_COLUMNS, columns_of(cwds.back())));
  }
  std::size_t tool_columns = 0;
  for (const Tool* tool : tools) tool_columns = std::max(tool_columns, tool->name().size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Shown& s = shown[i];
    std::string line;
    const std::string age = age_text(s.session->time, now);
    if (age.size() < 3) line.append(3 - age.size(), ' ');
    line.append(age).append("  ");
    std::size_t start = line.size();
    line.append(tools[s.session->tool_index]->name());
    pad_to(line, start, tool_columns);
    line.append("  ");
    start = line.size();
    line.append(names[i]);
    pad_to(line, start, name_columns);
    line.append("  ");
    start = line.size();
    line.append(cwds[i]);
    pad_to(line, start, cwd_columns);
    line.append("  ").append(about_text(s.head));
    while (line.ends_with(' ')) line.pop_back();
    out.append(width ? cut_to_columns(line, *width) : line).push_back('\n');
  }
  return out;
}

}  // namespace

std::string listing_usage_text() {
  std::string text(BANNER);
  text.append(
      "\n\nLists the sessions driftbox can port, newest first: age, tool, the shortest id\n"
      "driftbox takes for the session, its folder and its first prompt.\n\nUsage:\n"
      "  driftbox-ls [<tool>] [options]\n\nOptions:\n"
      "  -n, --count <n>     the n newest sessions (default 20)\n"
      "  -a, --all           every session\n"
      "      --json          one JSON object per session and line\n"
      "      --complete <w>  for shell completions: the whole id of each session whose id\n"
      "                      starts with w, a tab, and what its line shows\n"
      "  -h, --help          this text\n"
      "  -V, --version       the version\n\nTools: ");
  text.append(joined_names(all_tools(), ", "));
  text.push_back('\n');
  return text;
}

int run_listing(const std::vector<std::string>& args, std::string_view version, std::FILE* out,
                std::FILE* err) {
  const std::span<const Tool* const> tools = all_tools();
  Result<Options> options = parse_options(tools, args);
  if (!options) {
    (void)write_out(err, {"error: ", options.error().message, "\n\n", listing_usage_text()});
    return 2;
  }
  std::string text;
  if (options->help) {
    text = listing_usage_text();
  } else if (options->version) {
    text = "driftbox-ls ";
    text.append(version).append("\n");
  } else {
    const std::vector<DatedSession> sessions = sessions_newest_first(tools);
    const std::vector<Shown> shown = select(tools, *options, sessions);
    text = rendered(tools, *options, shown, terminal_columns(out));
  }
  if (const int failure = write_out(out, {text})) {
    (void)write_out(err, {"error: the list could not be printed: ", os_error_text(failure), "\n"});
    return 1;
  }
  return 0;
}

}  // namespace driftbox
