// Turning the first argument into a source session: newest of a tool, by id, by content.
#include "resolution/resolution.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "base/text.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

// Absent times order before every present one.
bool at_least(const std::optional<ModificationTime>& a, const std::optional<ModificationTime>& b) {
  if (!b) return true;
  if (!a) return false;
  return *a >= *b;
}

// Whether a comes before b newest first: the rule of newest_session (the later time; among
// equal ones the file listed later), and among tools the one given first.
bool newer(const DatedSession& a, const DatedSession& b) {
  if (a.time != b.time) return !at_least(b.time, a.time);
  if (a.tool_index != b.tool_index) return a.tool_index < b.tool_index;
  return a.position > b.position;
}

void add_dated_sessions(const Tool& tool, std::size_t tool_index,
                        std::vector<DatedSession>& sessions) {
  std::vector<fs::path> paths = offered_sessions(tool);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::optional<ModificationTime> time = modification_time(paths[i]);
    sessions.push_back({tool_index, i, std::move(paths[i]), time});
  }
}

constexpr std::size_t RECOGNITION_VALUES = 5;

// A batch of prefixes to count: each query is the first size bytes of an id, and what is
// counted is how many texts hold it (up to 2: one is all the answer needs).
struct PrefixQuery {
  std::string_view prefix;
  std::size_t count = 0;
  std::size_t last_text = SIZE_MAX;
};

// Up to eight bytes as a number: what the scan looks every position up by.
std::uint64_t key_of(const char* bytes, std::size_t size) {
  std::uint64_t key = 0;
  std::memcpy(&key, bytes, size);
  return key;
}

// Counts, for every query at once, the texts that hold its prefix: one pass over the texts,
// each position looked up by its first bytes (a bit filter first, which turns nearly every
// position away), and only the queries filed under those bytes compared.
void count_holders(std::span<const std::string> texts, std::vector<PrefixQuery>& queries) {
  if (queries.empty()) return;
  std::size_t k = 8;
  for (const PrefixQuery& q : queries) k = std::min(k, q.prefix.size());
  constexpr std::size_t FILTER_BITS = std::size_t{1} << 20;
  std::vector<std::uint64_t> filter(FILTER_BITS / 64);
  auto slot = [](std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 44);
  };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_key;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::uint64_t key = key_of(queries[i].prefix.data(), k);
    by_key[key].push_back(i);
    filter[slot(key) / 64] |= std::uint64_t{1} << (slot(key) % 64);
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    for (std::size_t at = 0; at + k <= text.size(); ++at) {
      const std::uint64_t key = key_of(text.data() + at, k);
      const std::size_t s = slot(key);
      if ((filter[s / 64] >> (s % 64) & 1) == 0) continue;
      const auto found = by_key.find(key);
      if (found == by_key.end()) continue;
      for (std::size_t i : found->second) {
        PrefixQuery& q = queries[i];
        if (q.last_text == t || q.count >= 2) continue;
        if (std::string_view(text).substr(at).starts_with(q.prefix)) {
          ++q.count;
          q.last_text = t;
        }
      }
    }
  }
}

}  // namespace

std::vector<fs::path> offered_sessions(const Tool& tool) {
  std::vector<fs::path> paths = tool.list_sessions();
  std::erase_if(paths, [&](const fs::path& path) { return !tool.is_session(path); });
  return paths;
}

std::vector<DatedSession> sessions_newest_first(std::span<const Tool* const> tools) {
  std::vector<DatedSession> sessions;
  for (std::size_t index = 0; index < tools.size(); ++index) {
    add_dated_sessions(*tools[index], index, sessions);
  }
  std::sort(sessions.begin(), sessions.end(), newer);
  return sessions;
}

Result<fs::path> newest_session(const Tool& tool) {
  const Tool* const one[] = {&tool};
  std::vector<DatedSession> sessions = sessions_newest_first(one);
  if (sessions.empty()) return Error{"no sessions under " + path_text(tool.sessions_root())};
  return std::move(sessions.front().path);
}

bool holds_id(std::string_view text, std::string_view id) {
  return text.find(id) != std::string_view::npos;
}

std::vector<std::optional<std::size_t>> shortest_unique_prefixes(
    std::span<const Tool* const> tools, std::span<const std::string> texts,
    std::span<const std::string> ids, std::span<const std::size_t> wanted) {
  // Held by texts[i] itself, a longer prefix of ids[i] is held by no more texts than a shorter
  // one: so a binary search over the sizes, all the wanted sessions at once, one pass over the
  // texts a round. It starts with the whole id, which tells those that have none.
  struct Search {
    std::size_t session;
    std::size_t low;   // every size below is held by another text too
    std::size_t high;  // held by texts[session] alone
  };
  std::vector<std::optional<std::size_t>> result(wanted.size());
  std::vector<Search> searches;
  std::vector<PrefixQuery> queries;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    const std::string& id = ids[wanted[w]];
    if (id.empty()) continue;
    queries.push_back({id});
    searches.push_back({w, 1, id.size()});
  }
  count_holders(texts, queries);
  std::vector<Search> found;
  for (std::size_t q = 0; q < searches.size(); ++q) {
    if (queries[q].count == 1) found.push_back(searches[q]);
  }
  searches = std::move(found);
  while (true) {
    queries.clear();
    for (const Search& s : searches) {
      if (s.low < s.high) {
        queries.push_back(
            {std::string_view(ids[wanted[s.session]]).substr(0, (s.low + s.high) / 2)});
      }
    }
    if (queries.empty()) break;
    count_holders(texts, queries);
    std::size_t q = 0;
    for (Search& s : searches) {
      if (s.low >= s.high) continue;
      const std::size_t middle = (s.low + s.high) / 2;
      if (queries[q++].count == 1) {
        s.high = middle;
      } else {
        s.low = middle + 1;
      }
    }
  }
  for (const Search& s : searches) {
    const std::string_view id = ids[wanted[s.session]];
    std::size_t size = s.high;
    // A tool's name is taken as the tool; the next size is held as alone and is no name.
    for (const Tool* tool : tools) {
      if (id.substr(0, size) == tool->name()) ++size;
    }
    if (size <= id.size()) result[s.session] = size;
  }
  return result;
}

Result<SessionMatch> find_session_by_id(std::span<const Tool* const> tools, std::string_view id) {
  std::vector<SessionMatch> matches;
  for (std::size_t index = 0; index < tools.size(); ++index) {
    for (fs::path& path : offered_sessions(*tools[index])) {
      if (holds_id(path_text(path), id)) matches.push_back({index, std::move(path)});
    }
  }
  // Appended in place: GCC 12 at -O3 reports "'" + std::string(id) as an overlapping memcpy
  // (-Wrestrict), a false alarm.
  std::string quoted = "'";
  quoted.append(id).append("'");
  if (matches.empty()) return Error{"no session matching " + quoted + " in any known tool"};
  if (matches.size() > 1) {
    return Error{"ambiguous id " + quoted + ": " + std::to_string(matches.size()) +
                 " matches \xE2\x80\x94 pass a full path"};
  }
  return std::move(matches.front());
}

Result<std::size_t> detect_tool(std::span<const Tool* const> tools, const fs::path& path) {
  // Which tools one of the first values marks the file as; the first such tool wins.
  std::vector<bool> marked(tools.size(), false);
  // Only the lines that decide are read here; the reader of a recognised file reads it all and
  // reports any error further on in the same words, so a big session is not read twice.
  Status read = visit_first_json_lines(path, RECOGNITION_VALUES, [&](const json::View& value) {
    for (std::size_t index = 0; index < tools.size(); ++index) {
      if (!marked[index] && tools[index]->recognizes(value)) marked[index] = true;
    }
    // Once the first tool is marked no later line can change the answer, and the next line may
    // be a 100 MB tool result.
    return marked.empty() || !marked.front();
  });
  if (!read) return read.take_error();
  for (std::size_t index = 0; index < tools.size(); ++index) {
    if (marked[index]) return index;
  }
  if (Status whole = check_json_lines(path); !whole) return whole.take_error();
  return Error{path_text(path) + ": not a transcript of any known tool"};
}

}  // namespace driftbox
