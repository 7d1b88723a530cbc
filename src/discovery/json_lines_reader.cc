// Loading a JSON-lines file: one read, one UTF-8 check, each line parsed in place.
#include <cstring>

#include "conventions/files.h"
#include "conventions/memory.h"
#include "conventions/text.h"
#include "discovery/discovery.h"
#include "discovery/json_lines_reader.h"

namespace driftbox {

Status visit_json_lines(const std::filesystem::path& path, std::size_t limit,
                        const std::function<void(const json::View&)>& visit) {
  Result<FileBytes> file = read_utf8_file(path);
  if (!file) return Error{path_text(path) + ": " + file.error().message};
  const char* data = file->data();
  const std::size_t size = file->size();
  // What is kept of the lines is at most about as big as the file.
  if (limit == static_cast<std::size_t>(-1)) reserve_heap(size);
  json::Parser parser;
  std::size_t taken = 0;
  std::size_t start = 0;
  while (start < size && taken < limit) {
    const void* newline = std::memchr(data + start, '\n', size - start);
    const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - data) : size;
    std::size_t line_end = end;
    // One carriage return before the line feed belongs to the line end.
    if (newline && line_end > start && data[line_end - 1] == '\r') --line_end;
    // The bytes after the line (the rest of the file, then the spare bytes) are the padding
    // the parser may read.
    if (const json::View line = parser.view_padded(data + start, line_end - start)) {
      visit(line);
      ++taken;
    }
    start = end + 1;
  }
  return ok();
}

Status for_each_json_line(const std::filesystem::path& path,
                          const std::function<void(const json::View&)>& visit) {
  return visit_json_lines(path, static_cast<std::size_t>(-1), visit);
}

Result<std::vector<json::Value>> read_json_lines(const std::filesystem::path& path) {
  std::vector<json::Value> values;
  Status read = for_each_json_line(path, [&](const json::View& v) { values.push_back(v.to_value()); });
  if (!read) return read.take_error();
  return values;
}

}  // namespace driftbox
