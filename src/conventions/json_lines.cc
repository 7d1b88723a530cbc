// Writing JSON-lines session files.
#include "conventions/json_lines.h"

#include "conventions/files.h"
#include "conventions/text.h"

namespace driftbox {

// Builds the whole text in memory before one atomic write, so an empty span still gives a file,
// with no bytes.
Status write_json_lines(const std::filesystem::path& path, std::span<const json::Value> values) {
  std::string content;
  for (const json::Value& value : values) {
    json::append_compact_json(value, content);
    content.push_back('\n');
  }
  Status written = write_file_atomically(path, content);
  // The writer's error holds only the reason, so the path is put in front here.
  if (!written) return Error{path_text(path) + ": " + written.error().message};
  return ok();
}

}  // namespace driftbox
