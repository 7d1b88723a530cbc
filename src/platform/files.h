// File-system operations with the program's error texts: whole-file reads, whole-file writes
// that appear atomically, folder creation one level at a time, folder listings, what a path
// names, and path pieces.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/memory.h"

namespace driftbox {

/// Zero bytes kept readable after a file's bytes, so that a parser may read ahead past its end.
inline constexpr std::size_t FILE_PADDING = 64;

/// A whole file's bytes, followed by at least FILE_PADDING readable zero bytes (for in-place
/// parsing).
class FileBytes {
 public:
  const char* data() const { return region_.data(); }
  std::size_t size() const { return size_; }
  std::string_view text() const { return {region_.data(), size_}; }

  /// Reads the whole file in place of what was held, keeping the memory when it is big enough: a
  /// search through many files then pays for fresh memory only once, not per file. Errors as
  /// read_utf8_file but for the check of UTF-8, which it leaves to the caller; after one,
  /// nothing is held (size() is 0).
  Status read(const std::filesystem::path& path);
  /// read, then checks the file is UTF-8. Errors as read_utf8_file.
  Status read_utf8(const std::filesystem::path& path);

 private:
  Region region_;
  std::size_t size_ = 0;
};

/// The reason given for a file whose content is not UTF-8.
inline constexpr std::string_view NOT_UTF8 = "stream did not contain valid UTF-8";

/// A file opened the way sessions are read: opening a named pipe does not wait for a writer, and
/// anything but a regular file or a folder (a pipe, socket or device, which would never end or
/// never start) is refused with "Invalid argument (os error 22)". A folder opens; reading it
/// reports "Is a directory (os error 21)". Errors are the reason only.
class FileReader {
 public:
  static Result<FileReader> open(const std::filesystem::path& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;
  ~FileReader();

  /// The file's size when it was opened (0 for a folder).
  std::size_t size_hint() const { return size_; }
  /// Reads up to capacity bytes into into; 0 at the end of the file.
  Result<std::size_t> read(char* into, std::size_t capacity);

 private:
  FileReader(int fd, std::size_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::size_t size_;
};

/// Reads the whole file and checks it is UTF-8. The error is the reason only, without the path:
/// "No such file or directory (os error 2)" or "stream did not contain valid UTF-8".
Result<FileBytes> read_utf8_file(const std::filesystem::path& path);

/// A file written out of sight and made to appear under its name by commit(): whole or not at
/// all. Where the system allows, it is written unnamed (O_TMPFILE) and linked under its name,
/// so that a run killed part way leaves nothing; elsewhere under a hidden temporary name in its
/// folder (".driftbox-PID-N.tmp": "." first, no ".jsonl" at the end, so no tool lists it) that
/// commit() renames. Either way a file of the same name is replaced. Errors are the reason only
/// ("No such file or directory (os error 2)"); the first one sticks.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path path);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  /// Takes the unfinished file back unless commit() succeeded.
  ~AtomicFile();

  Status write(std::string_view bytes);
  Status commit();

 private:
  // Opens a file under a hidden temporary name in folder, into fd_ and temporary_.
  void open_named(const std::filesystem::path& folder);
  // Links the unnamed file under its name; the errno of the failure, or 0.
  int link_unnamed();

  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty while the file has no name
  int fd_ = -1;
  int error_ = 0;
  bool unnamed_ = false;
  bool created_ = false;
  bool committed_ = false;
};

/// Writes content as the whole file at path: written under a hidden temporary name in the same
/// folder, then renamed into place, so the file appears whole or not at all. The error is the
/// reason only ("Is a directory (os error 21)").
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);

/// Creates folder and every missing parent (mode 0777 less the umask); an existing folder is
/// fine. The error is the reason only: a file where the folder should be gives
/// "File exists (os error 17)", a file further up "Not a directory (os error 20)". When made is
/// given, each folder this call created is added to it, parents first.
Status create_folders(const std::filesystem::path& folder,
                      std::vector<std::filesystem::path>* made = nullptr);

/// Removes the folders that made lists (as create_folders fills it), children first, each only
/// while it is empty: what a write that was given up had made, and nothing put there since.
void remove_made_folders(const std::vector<std::filesystem::path>& made);

/// A hidden temporary name of this run in a folder: ".driftbox-PID-" then tag, then ".tmp".
std::string temporary_name(std::string_view tag);

/// How long a temporary of a run that no longer runs is left alone: a run in another process
/// space (a container sharing the home) looks gone but keeps its files fresh while it writes.
inline constexpr std::int64_t STALE_AFTER_SECONDS = 15 * 60;

/// Removes from folder what runs that were killed left there: a regular file named as a
/// temporary of a run (".driftbox-PID-N.tmp"), or such a folder (".driftbox-PID-TAG.tmp") that
/// holds nothing but regular files whose names are among contents or are such temporaries,
/// when that run's process is gone and the entry was last changed more than STALE_AFTER_SECONDS
/// ago. Anything else, and anything it cannot remove, stays as it is.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::span<const std::string_view> contents = {});

/// Gives the entry at from the name to, replacing a file there or an empty folder, as rename(2)
/// does. The error is the reason only.
Status rename_entry(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes the file at path, or the folder at path while it is empty; nothing else, and
/// silently when it cannot.
void remove_file(const std::filesystem::path& path);
void remove_empty_folder(const std::filesystem::path& path);

/// Whether a file or folder name is that of a temporary of a run (temporary_name): what no
/// listing of sessions takes.
bool is_temporary_name(std::string_view name);

/// Whether path names a regular file, links followed.
bool names_regular_file(const std::filesystem::path& path);

/// When a file was last modified, to the nanosecond where the system keeps it so.
struct ModificationTime {
  std::int64_t seconds = 0;  // since the epoch
  std::int64_t nanoseconds = 0;
  auto operator<=>(const ModificationTime&) const = default;
};

/// The modification time of the file path names, links followed; nullopt when there is none to
/// read (no such file, a dangling link).
std::optional<ModificationTime> modification_time(const std::filesystem::path& path);

/// What tells one folder from every other while they exist: the device and the file number.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  bool operator==(const FolderIdentity&) const = default;
};

/// The entries of one folder, one at a time in the system's listing order, "." and ".." left
/// out. Open only as long as the object lives.
class FolderListing {
 public:
  /// nullopt when the folder cannot be opened (missing, not a folder, unreadable).
  static std::optional<FolderListing> open(const std::filesystem::path& folder);
  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&&) = delete;
  FolderListing(const FolderListing&) = delete;
  ~FolderListing();

  /// The folder's identity; nullopt when the system does not say.
  std::optional<FolderIdentity> identity() const;

  struct Entry {
    std::string_view name;  // valid until the next call to next()
    /// A folder, or a link to one; an entry whose kind cannot be learnt counts as no folder.
    bool is_folder;
  };
  /// The next entry; nullopt after the last one (or when the listing fails part way).
  std::optional<Entry> next();

 private:
  explicit FolderListing(void* folder) : folder_(folder) {}
  void* folder_;  // the system's DIR
};

/// The components of a path as the system resolves its text: repeated separators and "."
/// components dropped, except a "." that starts a relative path ("/a//./b/" gives a and b,
/// absolute; "./a" gives . and a). The parts point into text.
struct PathComponents {
  bool absolute = false;
  std::vector<std::string_view> parts;
};
PathComponents path_components(std::string_view text);

/// base joined with name: one "/" between them unless base is empty or already ends with one.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view name);

/// The path without its last component: "a" gives "", "/a" gives "/", "a/b/" gives "a";
/// nullopt for "" and "/" (which have no parent).
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

/// The last component when it is a name: nullopt for "", "/" and a path ending in "..".
std::optional<std::string> file_name_of(const std::filesystem::path& path);

/// The text after the last "." of a file name (a final component); nullopt when there is none,
/// when the only dot starts the name (".jsonl"), and for "..".
std::optional<std::string_view> file_extension(std::string_view file_name);

/// The file name without its last extension ("a.b.jsonl" gives "a.b"); nullopt as file_name_of.
std::optional<std::string> file_stem_of(const std::filesystem::path& path);

}  // namespace driftbox
