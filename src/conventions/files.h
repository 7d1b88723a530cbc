// File-system operations with the program's error texts: whole-file reads, whole-file writes
// that appear atomically, folder creation one level at a time, and path pieces.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "transcript/result.h"

namespace driftbox {

/// A whole file's bytes, followed by PADDING readable spare bytes (for in-place parsing).
struct FileBytes {
  std::unique_ptr<char[]> data;  // size + PADDING bytes
  std::size_t size = 0;
  std::string_view text() const { return {data.get(), size}; }
};

/// Reads the whole file and checks it is UTF-8. The error is the reason only, without the path:
/// "No such file or directory (os error 2)" or "stream did not contain valid UTF-8".
Result<FileBytes> read_utf8_file(const std::filesystem::path& path);

/// Writes content as the whole file at path: written under a hidden temporary name in the same
/// folder, then renamed into place, so the file appears whole or not at all. The error is the
/// reason only ("Is a directory (os error 21)").
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// Creates folder and every missing parent (mode 0777 less the umask); an existing folder is
/// fine. The error is the reason only: a file where the folder should be gives
/// "File exists (os error 17)", a file further up "Not a directory (os error 20)".
Status create_folders(const std::filesystem::path& folder);

/// base joined with name: one "/" between them unless base is empty or already ends with one.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name);

/// The path without its last component: "a" gives "", "/a" gives "/", "a/b/" gives "a";
/// nullopt for "" and "/" (which have no parent).
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

/// The last component when it is a name: nullopt for "", "/" and a path ending in "..".
std::optional<std::string> file_name_of(const std::filesystem::path& path);

/// The text after the last "." of the file name; nullopt when there is none, or when the only
/// dot starts the name (".jsonl").
std::optional<std::string> extension_of(const std::filesystem::path& path);

/// The file name without its last extension ("a.b.jsonl" gives "a.b"); nullopt as file_name_of.
std::optional<std::string> file_stem_of(const std::filesystem::path& path);

}  // namespace driftbox
