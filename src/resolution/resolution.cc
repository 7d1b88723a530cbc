// Turning the first argument into a source session: newest of a tool, by id, by content.
#include "resolution/resolution.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/text.h"
#include "json/json_lines_reader.h"
#include "platform/files.h"
#include "tools/registry.h"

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
  std::vector<fs::path> paths = tool.list_sessions();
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
  std::size_t limit = 2;                  // where counting stops
  bool keep_holders = false;              // whether holders is filled
  std::vector<std::size_t> holders = {};  // the texts counted, when kept
};

// Counts, for every query at once, the texts that hold its prefix, in one pass over the texts.
// Each position is looked up by its first k bytes as a number, for each size k up to 8 that a
// query's prefix has (its size, or 8 for a longer one): a bit filter first, which turns nearly
// every position away, then the queries filed under those bytes are compared whole.
void count_holders(std::span<const std::string> texts, std::vector<PrefixQuery>& queries) {
  constexpr std::size_t WORD = 8;
  constexpr std::size_t FILTER_BITS = std::size_t{1} << 20;
  struct Table {
    std::size_t k = 0;
    std::uint64_t mask = 0;
    std::vector<std::uint64_t> filter;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_key;
  };
  const auto slot = [](std::uint64_t key, std::size_t k) {
    return static_cast<std::size_t>(((key ^ k) * 0x9E3779B97F4A7C15ull) >> 44);
  };
  // Byte order does not matter: keys and positions are read the same way.
  const auto word_at = [](const char* bytes, std::size_t available) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, available < WORD ? available : WORD);
    return word;
  };
  std::vector<Table> tables;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const std::size_t k = std::min(WORD, queries[i].prefix.size());
    auto table =
        std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.k == k; });
    if (table == tables.end()) {
      tables.push_back({k,
                        k == WORD ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1,
                        std::vector<std::uint64_t>(FILTER_BITS / 64),
                        {}});
      table = tables.end() - 1;
    }
    const std::uint64_t key = word_at(queries[i].prefix.data(), k) & table->mask;
    table->by_key[key].push_back(i);
    const std::size_t s = slot(key, k);
    table->filter[s / 64] |= std::uint64_t{1} << (s % 64);
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    for (std::size_t at = 0; at < text.size(); ++at) {
      const std::size_t left = text.size() - at;
      const std::uint64_t word =
          left >= WORD ? word_at(text.data() + at, WORD) : word_at(text.data() + at, left);
      for (Table& table : tables) {
        if (table.k > left) continue;
        const std::uint64_t key = word & table.mask;
        const std::size_t s = slot(key, table.k);
        if ((table.filter[s / 64] >> (s % 64) & 1) == 0) continue;
        const auto found = table.by_key.find(key);
        if (found == table.by_key.end()) continue;
        for (std::size_t i : found->second) {
          PrefixQuery& q = queries[i];
          if (q.last_text == t || q.count >= q.limit) continue;
          if (std::string_view(text).substr(at).starts_with(q.prefix)) {
            ++q.count;
            q.last_text = t;
            if (q.keep_holders) q.holders.push_back(t);
          }
        }
      }
    }
  }
}

// A prefix held, besides its session, only by files that are no sessions to offer (a Codex
// sub-agent's rollout, whose id shares its start with its parent's) still names that session
// alone, as find_session_by_id passes such files over: shorter ones are tried, a character at a
// time, while every other holder is such a file. Only the few holders are asked, so a listing
// reads no more heads than those.
void shorten_past_files_not_offered(std::span<const Tool* const> tools,
                                    std::span<const std::string> texts,
                                    std::span<const std::string> ids,
                                    std::span<const std::size_t> wanted,
                                    const std::function<bool(std::size_t)>& offered,
                                    std::vector<std::optional<std::size_t>>& result) {
  // More holders than this are taken for sessions, unasked.
  constexpr std::size_t HOLDERS_ASKED = 8;
  std::vector<std::size_t> active;  // positions in wanted
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    if (result[w]) active.push_back(w);
  }
  std::vector<PrefixQuery> queries;
  while (!active.empty()) {
    queries.clear();
    std::vector<std::size_t> asked;
    for (std::size_t w : active) {
      const std::string_view id = ids[wanted[w]];
      const std::size_t shorter = utf8_character_start(id, *result[w] - 1);
      if (shorter == 0) continue;
      PrefixQuery query{id.substr(0, shorter)};
      query.limit = HOLDERS_ASKED + 1;
      query.keep_holders = true;
      queries.push_back(std::move(query));
      asked.push_back(w);
    }
    if (queries.empty()) break;
    count_holders(texts, queries);
    active.clear();
    for (std::size_t q = 0; q < queries.size(); ++q) {
      const std::size_t w = asked[q];
      const PrefixQuery& query = queries[q];
      if (query.count > HOLDERS_ASKED) continue;
      bool alone = true;
      for (std::size_t holder : query.holders) {
        if (holder != wanted[w] && offered(holder)) {
          alone = false;
          break;
        }
      }
      if (!alone || tool_named(tools, query.prefix)) continue;
      result[w] = query.prefix.size();
      active.push_back(w);
    }
  }
}

}  // namespace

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
  // Only the newest files are looked into, up to the first that is a session to offer.
  for (DatedSession& session : sessions) {
    if (tool.is_session(session.path)) return std::move(session.path);
  }
  return Error{"no sessions under " + path_text(tool.sessions_root())};
}

std::vector<std::optional<std::size_t>> shortest_unique_prefixes(
    std::span<const Tool* const> tools, std::span<const std::string> texts,
    std::span<const std::string> ids, std::span<const std::size_t> wanted,
    const std::function<bool(std::size_t)>& offered) {
  // Held by texts[i] itself, a longer prefix of ids[i] is held by no more texts than a shorter
  // one. A prefix that another id starts with is held by that id's path too: past the longest
  // start an id shares with its neighbours in byte order, most prefixes are held once already.
  // So a first round asks, for every wanted session at once in one pass over the texts, that
  // size and the whole id (which tells those that have none); the few left are searched by
  // halves between the two, a pass a round.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i].empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
  std::vector<std::size_t> shared(ids.size(), 0);
  for (std::size_t n = 1; n < order.size(); ++n) {
    const std::string& a = ids[order[n - 1]];
    const std::string& b = ids[order[n]];
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
        a.begin());
    shared[order[n - 1]] = std::max(shared[order[n - 1]], common);
    shared[order[n]] = std::max(shared[order[n]], common);
  }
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
    const std::size_t low = shared[wanted[w]] + 1;
    if (id.empty() || low > id.size()) continue;
    queries.push_back({std::string_view(id).substr(0, low)});
    queries.push_back({id});
    searches.push_back({w, low, id.size()});
  }
  count_holders(texts, queries);
  std::vector<Search> found;
  for (std::size_t n = 0; n < searches.size(); ++n) {
    Search search = searches[n];
    if (queries[2 * n].count == 1) search.high = search.low;
    if (queries[2 * n + 1].count == 1) found.push_back(search);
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
    // A prefix that ends inside a character could not be typed: it goes on to that character's
    // end.
    while (size < id.size() && (static_cast<unsigned char>(id[size]) & 0xC0) == 0x80) ++size;
    if (size <= id.size()) result[s.session] = size;
  }
  if (offered) shorten_past_files_not_offered(tools, texts, ids, wanted, offered, result);
  return result;
}

Result<SessionMatch> find_session_by_id(std::span<const Tool* const> tools, std::string_view id) {
  std::vector<SessionMatch> matches;
  for (std::size_t index = 0; index < tools.size(); ++index) {
    for (fs::path& path : tools[index]->list_sessions()) {
      // Only the files whose path holds the id are looked into.
      if (path_text(path).find(id) != std::string::npos && tools[index]->is_session(path))
        matches.push_back({index, std::move(path)});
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
