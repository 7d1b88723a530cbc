// Reading JSON-lines files: one JSON value per line, read in chunks and parsed in place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/json.h"

namespace driftbox {

/// Whether a whole-file read first grows the heap by about the file's size: worth it for a
/// caller that keeps about as much as it reads (a reader building a transcript), so that what
/// it keeps does not fault page by page (figures in bench/README.md).
enum class HeapPlan { as_is, reserve_file_size };

/// What a visit may keep of the line it is shown, beyond the visit.
class LineKeeper {
 public:
  /// Keeps the read's memory that holds bytes (a part of the line being visited) for as long as
  /// the returned handle lives, so that views into them stay valid after the visit; the read goes
  /// on in fresh memory. Null, keeping nothing, when that memory holds more than twice as much as
  /// bytes: then they are better copied.
  virtual std::shared_ptr<const void> keep(std::string_view bytes) = 0;

 protected:
  ~LineKeeper() = default;
};

/// Calls visit with a view of every line of the file that parses as one JSON value, in file
/// order; a view lives until visit returns. Lines that do not parse are passed over. Error:
/// "{path}: {reason}" when the file cannot be read as UTF-8, wherever the fault is, and
/// out_of_memory(path) when the system has no memory for the read: for a line's parse (never
/// taken for a line that does not parse) or for what visit builds (std::bad_alloc thrown by visit
/// ends the read with that error).
Status for_each_json_line(const std::filesystem::path& path,
                          const std::function<void(const json::View&)>& visit,
                          HeapPlan heap = HeapPlan::as_is);

/// The same, for a visit that may keep what it points into (a giant text held once, in the
/// memory it was read into, not copied). With kept, lines surely none of those it keeps may be
/// passed over unparsed (json::KeptLines): the visit must do nothing with them. escaping says
/// how the file escapes its strings (json::Escaping), which changes how fast, never what, the
/// lines read.
Status for_each_json_line(const std::filesystem::path& path,
                          const std::function<void(const json::View&, LineKeeper&)>& visit,
                          HeapPlan heap = HeapPlan::as_is, const json::KeptLines* kept = nullptr,
                          json::Escaping escaping = json::Escaping::written);

/// "{path}: Cannot allocate memory (os error 12)": the error of a read the system had no memory
/// for.
Error out_of_memory(const std::filesystem::path& path);

/// Like for_each_json_line, but stops reading once count lines have parsed, or sooner when visit
/// returns false: a read or UTF-8 error further on goes unseen.
Status visit_first_json_lines(const std::filesystem::path& path, std::size_t count,
                              const std::function<bool(const json::View&)>& visit);

/// Like visit_first_json_lines, for the head of a file among many (a listing of sessions): reads
/// no more than max_bytes of it, into memory kept from one call to the next (so one thread at a
/// time, as the program runs), and visits the lines that end within them, until visit returns
/// false. Errors as visit_first_json_lines, for the bytes read. whole, when given, tells whether
/// every line of the file was visited.
Status visit_head_json_lines(const std::filesystem::path& path, std::size_t max_bytes,
                             const std::function<bool(const json::View&)>& visit,
                             bool* whole = nullptr);

/// Reads the whole file as for_each_json_line does, without parsing it. Error: the same
/// "{path}: {reason}" when it cannot be read as UTF-8.
Status check_json_lines(const std::filesystem::path& path);

/// Every line of the file that parses as one JSON value, in file order, as owned values. Only
/// tests and fuzz targets call it, to compare whole written lines; the readers walk views
/// through for_each_json_line instead.
Result<std::vector<json::Value>> read_json_lines(const std::filesystem::path& path);

}  // namespace driftbox
