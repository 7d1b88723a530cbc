// Loading a JSON-lines file: read in chunks into one reused buffer, the whole lines of each
// chunk parsed in place and every byte checked as UTF-8. Holding only a chunk, not the whole file,
// spares a big session's worth of fresh memory; the outcome is the same as reading the whole
// file first, since callers drop what they built when an error comes.
#include "json/json_lines_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/text.h"
#include "json/lines.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace driftbox {

namespace {

// Small enough that a chunk is still in cache while it is parsed and checked, and that a small
// session pays for few pages of fresh memory; a longer line makes the buffer grow. Measured:
// 256 KB chunks instead of 8 MB took W1 from 411 to 380 ms, W2 from 461 to 450 ms and W3 from
// 586 to 547 ms; 64 KB left the 200 MB runs unchanged (CPU time within 3%) and took S at 1 MB
// from 445 to 383 page faults (bench/README.md, 'After optimisation').
constexpr std::size_t CHUNK = std::size_t{64} << 10;
// What a head read reads first, then doubles: a session's first lines, but for a long first
// line (Codex's session meta, with the instructions in it).
constexpr std::size_t HEAD_FIRST_READ = std::size_t{16} << 10;

// The bytes read so far that are not yet parsed, with room after them for the parser's padding.
// A visit may keep the memory that holds a line (LineKeeper): the buffer then reads on in fresh
// memory, and the kept memory is never written again.
class LineBuffer final : public LineKeeper {
 public:
  explicit LineBuffer(std::size_t capacity) { grow(capacity); }
  char* data() { return region_ ? region_->data() : nullptr; }
  std::size_t size() const { return size_; }
  std::size_t free_space() const { return capacity_ - size_; }
  void added(std::size_t n) { size_ += n; }
  // Fails (false) only when the system has no memory to give.
  bool grow(std::size_t capacity) {
    auto bigger = std::make_shared<Region>(capacity + json::PADDING);
    if (bigger->data() == nullptr) return false;
    if (size_ > 0) std::memcpy(bigger->data(), region_->data(), size_);
    region_ = std::move(bigger);
    capacity_ = capacity;
    kept_ = false;
    return true;
  }
  // Drops the first n bytes, keeping the rest (an unfinished line) at the front: moved there,
  // or copied into fresh memory when a visit kept this memory.
  bool consume(std::size_t n) {
    if (kept_) {
      const std::size_t rest = size_ - n;
      auto fresh = std::make_shared<Region>(std::max(CHUNK, rest) + json::PADDING);
      if (fresh->data() == nullptr) return false;
      if (rest > 0) std::memcpy(fresh->data(), region_->data() + n, rest);
      region_ = std::move(fresh);
      capacity_ = region_->size() - json::PADDING;
      size_ = rest;
      kept_ = false;
      return true;
    }
    std::memmove(region_->data(), region_->data() + n, size_ - n);
    size_ -= n;
    return true;
  }
  // The parser may read past the last byte held: make those bytes defined.
  void pad() { std::memset(region_->data() + size_, 0, json::PADDING); }

  std::shared_ptr<const void> keep(std::string_view bytes) override {
    // Only bytes of a line this buffer holds: a view may point elsewhere (a walked line's copy).
    const auto held = reinterpret_cast<std::uintptr_t>(data());
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    if (at < held || at - held > size_ || bytes.size() > size_ - (at - held)) return nullptr;
    if (bytes.size() * 2 < size_) return nullptr;
    kept_ = true;
    return region_;
  }

 private:
  std::shared_ptr<Region> region_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool kept_ = false;
};

// What one read of a file does: how many parsed lines it hands on, whether it stops reading
// after them, and whether it grows the heap first.
struct Plan {
  std::size_t parse_at_most;
  bool stop_after_last = false;
  HeapPlan heap = HeapPlan::as_is;
  const json::KeptLines* kept = nullptr;  // the lines the visit has a use for
  json::Escaping escaping = json::Escaping::written;
};

// visit returns false to stop reading (with plan.stop_after_last). Memory the system cannot
// give throws std::bad_alloc, from the parse or from visit.
Status read_lines_unguarded(const std::filesystem::path& path, const Plan& plan,
                            const std::function<bool(const json::View&, LineKeeper&)>& visit) {
  const std::size_t limit = plan.parse_at_most;
  const auto fail = [&](const std::string& reason) {
    return Error{path_text(path) + ": " + reason};
  };
  Result<FileReader> reader = FileReader::open(path);
  if (!reader) return fail(reader.error().message);
  // What is kept of the lines is at most about as big as the file.
  if (plan.heap == HeapPlan::reserve_file_size) reserve_heap(reader->size_hint());
  LineBuffer buffer(CHUNK);
  if (buffer.data() == nullptr) return out_of_memory(path);
  json::Parser parser;
  parser.expect(plan.escaping);
  std::size_t taken = 0;
  std::size_t read_so_far = 0;
  bool at_end = false;
  while (!at_end && !(plan.stop_after_last && taken == limit)) {
    // A line longer than the buffer makes it grow, at once to what is left of the file (only
    // memory that is written to costs): one fresh region, which the system backs with huge
    // pages, where doubling copies the line over and over and growing in place keeps small
    // pages, whose first touch costs most (a 104 MB line: 0.22 s against 0.46 s in place;
    // bench/README.md, 'Lazy parsing'). A file that grows while it is read makes the buffer
    // double from there.
    if (buffer.free_space() == 0) {
      const std::size_t left =
          reader->size_hint() > read_so_far ? reader->size_hint() - read_so_far : 0;
      if (!buffer.grow(std::max(2 * buffer.size(), buffer.size() + left))) {
        return out_of_memory(path);
      }
    }
    const std::size_t held = buffer.size();
    // Into a big buffer, no more at a time than is held already (a chunk at least): what is
    // touched of it stays within twice the longest line, not the file, in few reads.
    Result<std::size_t> n =
        reader->read(buffer.data() + held, std::min(buffer.free_space(), std::max(CHUNK, held)));
    if (!n) return fail(n.error().message);
    if (*n == 0) {
      at_end = true;
    } else {
      buffer.added(*n);
      read_so_far += *n;
    }
    char* data = buffer.data();
    // The whole lines read so far; at the end, everything. A line feed is a character of its
    // own, so the stretch never ends inside a character.
    std::size_t whole = buffer.size();
    if (!at_end) {
      // What was held had no line feed (it was the end of an unfinished line): only what was
      // just read is searched, so a long line read in small pieces is not scanned over and over.
      const std::size_t last = find_last_byte(std::string_view(data + held, *n), '\n');
      if (last == std::string_view::npos) continue;
      whole = held + last + 1;
    }
    buffer.pad();
    // A line that parses has been checked as UTF-8 by the parser; every other byte is checked
    // here, so a bad byte anywhere still fails the file, and the good ones are checked once.
    const std::string_view stretch(data, whole);
    // The stretch's lines parsed together where that is sure to give what each gives alone: a
    // parse for each short line cost more in getting started than in parsing it.
    std::size_t start = 0;
    if (taken < limit) {
      start = parser.view_lines_padded(
          data, whole,
          [&](std::string_view, const json::View& value) {
            ++taken;
            if (!visit(value, buffer) && plan.stop_after_last) taken = limit;
            return taken < limit;
          },
          plan.kept);
    }
    while (start < whole && taken < limit) {
      const Line line = line_from(stretch, start);
      // The bytes after the line (the following lines, then the spare bytes) are the padding
      // the parser may read.
      if (const json::View value = parser.view_padded(line.text.data(), line.text.size())) {
        ++taken;
        if (!visit(value, buffer) && plan.stop_after_last) taken = limit;
      } else if (!is_valid_utf8(line.text)) {
        return fail(std::string(NOT_UTF8));
      }
      start = line.next;
    }
    // Lines past the limit are not parsed, only checked.
    if (start < whole && !is_valid_utf8(stretch.substr(start))) {
      return fail(std::string(NOT_UTF8));
    }
    if (!buffer.consume(whole)) return out_of_memory(path);
  }
  return ok();
}

// A session is outside input: whatever a line holds, or however much a reader keeps of it, a
// read that runs out of memory fails with the file's error, never ends the run. Caught once the
// read's buffers and parser are gone, so that the message has room.
Status read_lines(const std::filesystem::path& path, const Plan& plan,
                  const std::function<bool(const json::View&, LineKeeper&)>& visit) {
  try {
    return read_lines_unguarded(path, plan, visit);
  } catch (const std::bad_alloc&) {
    return out_of_memory(path);
  }
}

}  // namespace

Error out_of_memory(const std::filesystem::path& path) {
  return Error{path_text(path) + ": " + os_error_text(ENOMEM)};
}

Status for_each_json_line(const std::filesystem::path& path,
                          const std::function<void(const json::View&)>& visit, HeapPlan heap) {
  return read_lines(path, Plan{SIZE_MAX, false, heap}, [&](const json::View& value, LineKeeper&) {
    visit(value);
    return true;
  });
}

Status for_each_json_line(const std::filesystem::path& path,
                          const std::function<void(const json::View&, LineKeeper&)>& visit,
                          HeapPlan heap, const json::KeptLines* kept, json::Escaping escaping) {
  return read_lines(path, Plan{SIZE_MAX, false, heap, kept, escaping},
                    [&](const json::View& value, LineKeeper& keeper) {
                      visit(value, keeper);
                      return true;
                    });
}

Status visit_first_json_lines(const std::filesystem::path& path, std::size_t count,
                              const std::function<bool(const json::View&)>& visit) {
  return read_lines(path, Plan{count, true},
                    [&](const json::View& value, LineKeeper&) { return visit(value); });
}

Status visit_head_json_lines(const std::filesystem::path& path, std::size_t max_bytes,
                             const std::function<bool(const json::View&)>& visit, bool* whole) {
  if (whole != nullptr) *whole = false;
  const auto fail = [&](const std::string& reason) {
    return Error{path_text(path) + ": " + reason};
  };
  try {
    Result<FileReader> reader = FileReader::open(path);
    if (!reader) return fail(reader.error().message);
    // Kept from call to call, as the parser: a listing reads thousands of heads, and fresh
    // memory for each cost more than reading them (bench/README.md, 'Listing').
    static std::vector<char> buffer;
    static json::Parser parser;
    std::size_t held = 0;
    std::size_t start = 0;  // where the first line not yet visited starts
    bool at_end = false;
    while (!at_end && held < max_bytes) {
      const std::size_t want = std::min(max_bytes, std::max(HEAD_FIRST_READ, 2 * held));
      if (buffer.size() < want + json::PADDING) buffer.resize(want + json::PADDING);
      while (held < want) {
        Result<std::size_t> n = reader->read(buffer.data() + held, want - held);
        if (!n) return fail(n.error().message);
        if (*n == 0) {
          at_end = true;
          break;
        }
        held += *n;
      }
      std::memset(buffer.data() + held, 0, json::PADDING);
      const std::string_view text(buffer.data(), held);
      while (start < held) {
        const Line line = line_from(text, start);
        // A line cut by the end of what was read waits for the next read, or is beyond the head.
        if (line.next == held && !at_end && text.back() != '\n') break;
        if (const json::View value = parser.view_padded(line.text.data(), line.text.size())) {
          if (!visit(value)) return ok();
        } else if (!is_valid_utf8(line.text)) {
          return fail(std::string(NOT_UTF8));
        }
        start = line.next;
      }
    }
    if (whole != nullptr) *whole = at_end && start == held;
    return ok();
  } catch (const std::bad_alloc&) {
    return out_of_memory(path);
  }
}

Status check_json_lines(const std::filesystem::path& path) {
  return read_lines(path, Plan{0}, [](const json::View&, LineKeeper&) { return true; });
}

Result<std::vector<json::Value>> read_json_lines(const std::filesystem::path& path) {
  std::vector<json::Value> values;
  Status read =
      for_each_json_line(path, [&](const json::View& v) { values.push_back(v.to_value()); });
  if (!read) return read.take_error();
  return values;
}

}  // namespace driftbox
