// Whole-file reads and atomic writes, folder creation and listing, what a path names, and path
// pieces.
// OS-specific: nothing beyond POSIX 2008 but where a file's modification time is kept
// (st_mtim, named st_mtimespec on macOS) and the kind of a folder entry given with its name
// (d_type, which Linux, macOS and the BSDs give; where it is unknown, fstatat decides).
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "base/text.h"

namespace driftbox {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a link to a folder counts as one, while a missing path or a dangling link
// does not. create_folders asks this after a failed mkdir, to tell a folder that is already there
// from a real failure.
bool is_existing_folder(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file name split at its last dot, the way extensions are read: ".jsonl" and ".." have none.
std::optional<std::size_t> extension_dot(std::string_view name) {
  // The last dot of ".." is at index 1, so the test for a leading dot below would let it through.
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

}  // namespace

Result<FileReader> FileReader::open(const fs::path& path) {
  // O_NONBLOCK makes opening a named pipe return at once instead of waiting for a writer. The kind
  // is checked afterwards on the open descriptor, so the check and the reads concern the same file
  // even if the path is renamed meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{os_error_text(errno)};
  // The reader owns the descriptor from here on, so the error returns below close it. Their text
  // is made from errno before the destructor's close could change it.
  FileReader reader(fd, 0);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Error{os_error_text(errno)};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Error{os_error_text(EINVAL)};
  if (S_ISREG(st.st_mode)) reader.size_ = static_cast<std::size_t>(st.st_size);
  return reader;
}

// The source is left with -1, which its destructor skips, so the descriptor is closed only once.
FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileReader::read(char* into, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, into, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error{os_error_text(errno)};
  }
}

Status FileBytes::read(const fs::path& path) {
  size_ = 0;
  Result<FileReader> reader = FileReader::open(path);
  if (!reader) return reader.take_error();
  const auto capacity = [&] {
    return region_.size() < FILE_PADDING ? 0 : region_.size() - FILE_PADDING;
  };
  // One byte more than the size, so that reaching the end of a file that did not grow needs no
  // bigger region.
  if (capacity() < reader->size_hint() + 1) {
    region_ = Region(reader->size_hint() + 1 + FILE_PADDING);
    if (region_.data() == nullptr) return Error{os_error_text(ENOMEM)};
  }
  for (;;) {
    if (size_ == capacity()) {
      // The file grew while being read: move to a region twice as big.
      Region bigger(2 * capacity() + FILE_PADDING);
      if (bigger.data() == nullptr) {
        size_ = 0;
        return Error{os_error_text(ENOMEM)};
      }
      std::memcpy(bigger.data(), region_.data(), size_);
      region_ = std::move(bigger);
    }
    Result<std::size_t> n = reader->read(region_.data() + size_, capacity() - size_);
    if (!n) {
      size_ = 0;
      return n.take_error();
    }
    if (*n == 0) break;
    size_ += *n;
  }
  // A reused region holds an earlier file's bytes after this one's.
  std::memset(region_.data() + size_, 0, FILE_PADDING);
  return ok();
}

Status FileBytes::read_utf8(const fs::path& path) {
  if (Status read_whole = read(path); !read_whole) return read_whole;
  if (!is_valid_utf8(text())) {
    size_ = 0;
    return Error{std::string(NOT_UTF8)};
  }
  return ok();
}

Result<FileBytes> read_utf8_file(const fs::path& path) {
  FileBytes file;
  if (Status read = file.read_utf8(path); !read) return read.take_error();
  return file;
}

namespace {

std::atomic<unsigned> temporary_counter{0};

// The path by which an open file can be linked into a folder without any privilege, in a
// buffer that needs no memory: "/proc/self/fd/N".
struct DescriptorPath {
  explicit DescriptorPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

}  // namespace

std::string temporary_name(std::string_view tag) {
  std::string name = ".driftbox-" + std::to_string(::getpid()) + "-";
  name.append(tag);
  name.append(".tmp");
  return name;
}

AtomicFile::AtomicFile(fs::path path) : path_(std::move(path)) {
  const fs::path folder = parent_of(path_).value_or(fs::path());
#ifdef O_TMPFILE
  // An unnamed file leaves nothing behind when the run is killed before it is linked. Where the
  // kernel or the file system has none, or no /proc to link it through, the named form.
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    struct stat st;
    if (::stat(DescriptorPath(fd_).text, &st) == 0) {
      unnamed_ = true;
      created_ = true;
      return;
    }
    ::close(std::exchange(fd_, -1));
  }
#endif
  open_named(folder);
}

void AtomicFile::open_named(const fs::path& folder) {
  for (;;) {
    temporary_ = join_path(folder, temporary_name(std::to_string(temporary_counter++)));
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      created_ = true;
      return;
    }
    if (errno != EEXIST) {
      error_ = errno;
      temporary_.clear();
      return;
    }
  }
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (created_ && !committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

Status AtomicFile::write(std::string_view bytes) {
  // A write may take only part of the bytes; the rest goes round again. EINTR leaves error_ at 0,
  // so the same bytes are retried, while after an earlier error the loop is not entered at all.
  while (error_ == 0 && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error_ != 0) return Error{os_error_text(error_)};
  return ok();
}

int AtomicFile::link_unnamed() {
  const DescriptorPath descriptor(fd_);
  if (::linkat(AT_FDCWD, descriptor.text, AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (::close(std::exchange(fd_, -1)) != 0) {
      const int error = errno;
      ::unlink(path_.c_str());
      return error;
    }
    return 0;
  }
  if (errno != EEXIST) return errno;
  // A link never replaces a name, where the file is to replace one of the same name, as a
  // rename does: linked under a hidden temporary name first, then renamed over it.
  const fs::path folder = parent_of(path_).value_or(fs::path());
  for (;;) {
    temporary_ = join_path(folder, temporary_name(std::to_string(temporary_counter++)));
    if (::linkat(AT_FDCWD, descriptor.text, AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      break;
    }
    if (errno != EEXIST) {
      const int error = errno;
      temporary_.clear();
      return error;
    }
  }
  if (::close(std::exchange(fd_, -1)) != 0) return errno;  // the destructor removes the name
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return errno;
  return 0;
}

Status AtomicFile::commit() {
  if (unnamed_) {
    if (error_ == 0) error_ = link_unnamed();
  } else {
    if (error_ == 0 && ::close(std::exchange(fd_, -1)) != 0) error_ = errno;
    if (error_ == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) error_ = errno;
  }
  if (error_ != 0) return Error{os_error_text(error_)};
  committed_ = true;
  return ok();
}

Status write_file_atomically(const fs::path& path, std::string_view content) {
  AtomicFile file(path);
  if (Status written = file.write(content); !written) return written;
  return file.commit();
}

Status create_folders(const fs::path& folder, std::vector<fs::path>* made) {
  // Like mkdir -p: walk up to the first folder that exists, then create downwards, one level at
  // a time, so that the error is the one the failing level gives.
  std::vector<fs::path> missing;
  fs::path current = folder;
  // Each folder goes on the list before it is made and off it when it was not: a folder made is
  // on the list even when there was no memory left to add it.
  const auto make = [&](const fs::path& next) {
    if (made != nullptr) made->push_back(next);
    if (::mkdir(next.c_str(), 0777) == 0) return 0;
    const int error = errno;
    if (made != nullptr) made->pop_back();
    return error;
  };
  for (;;) {
    if (current.empty()) break;
    const int error = make(current);
    if (error == 0) break;
    if (error != ENOENT) {
      if (is_existing_folder(current)) break;
      return Error{os_error_text(error)};
    }
    std::optional<fs::path> parent = parent_of(current);
    if (!parent) return Error{os_error_text(error)};
    missing.push_back(current);
    current = *parent;
  }
  while (!missing.empty()) {
    const fs::path& next = missing.back();
    if (const int error = make(next); error != 0 && !is_existing_folder(next)) {
      return Error{os_error_text(error)};
    }
    missing.pop_back();
  }
  return ok();
}

void remove_made_folders(const std::vector<fs::path>& made) {
  // rmdir removes only an empty folder: anything another process put there since stays, with
  // the folders above it.
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
    (void)::rmdir(folder->c_str());
  }
}

namespace {

// The process id and the tag of a temporary's name ".driftbox-PID-TAG.tmp"; nullopt for any
// other name.
struct TemporaryName {
  pid_t pid;
  std::string_view tag;
};
std::optional<TemporaryName> parse_temporary_name(std::string_view name) {
  constexpr std::string_view PREFIX = ".driftbox-";
  constexpr std::string_view SUFFIX = ".tmp";
  if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return std::nullopt;
  name = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == name.size()) {
    return std::nullopt;
  }
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return TemporaryName{pid, name.substr(dash + 1)};
}

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A tag a folder of a run carries: its session's identifier (hex digits and hyphens).
bool is_identifier_tag(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
  });
}

// Whether a file name is that of a file a run writes under a temporary name.
bool is_temporary_file_name(std::string_view name) {
  const std::optional<TemporaryName> temporary = parse_temporary_name(name);
  return temporary && is_digits(temporary->tag);
}

// Whether the process is surely gone: a process that exists, or one that cannot be asked,
// counts as running.
bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool changed_before(const struct stat& st, std::time_t limit) {
#ifdef __APPLE__
  return st.st_mtimespec.tv_sec < limit;
#else
  return st.st_mtim.tv_sec < limit;
#endif
}

// Removes the folder name in parent when it holds only regular files named among contents or as
// temporaries, none of them changed since limit; leaves it whole otherwise.
void remove_stale_folder(int parent, const char* name, std::span<const std::string_view> contents,
                         std::time_t limit) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* const dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // Looked at whole before anything goes: a folder with anything not plainly a run's stays.
  std::vector<std::string> files;
  bool ours = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view file = entry->d_name;
    if (file == "." || file == "..") continue;
    struct stat st;
    const bool known = std::find(contents.begin(), contents.end(), file) != contents.end() ||
                       is_temporary_file_name(file);
    if (!known || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || !changed_before(st, limit)) {
      ours = false;
      break;
    }
    files.emplace_back(file);
  }
  if (ours) {
    for (const std::string& file : files) ::unlinkat(fd, file.c_str(), 0);
    ::unlinkat(parent, name, AT_REMOVEDIR);
  }
  ::closedir(dir);
}

}  // namespace

void remove_stale_temporaries(const fs::path& folder, std::span<const std::string_view> contents) {
  DIR* const dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int fd = ::dirfd(dir);
  const std::time_t limit = std::time(nullptr) - STALE_AFTER_SECONDS;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<TemporaryName> temporary = parse_temporary_name(entry->d_name);
    if (!temporary || temporary->pid == ::getpid() || !process_is_gone(temporary->pid)) continue;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !changed_before(st, limit)) {
      continue;
    }
    if (S_ISREG(st.st_mode) && is_digits(temporary->tag)) {
      ::unlinkat(fd, entry->d_name, 0);
    } else if (S_ISDIR(st.st_mode) && is_identifier_tag(temporary->tag)) {
      remove_stale_folder(fd, entry->d_name, contents, limit);
    }
  }
  ::closedir(dir);
}

Status rename_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Error{os_error_text(errno)};
  return ok();
}

void remove_file(const fs::path& path) { (void)::unlink(path.c_str()); }

void remove_empty_folder(const fs::path& path) { (void)::rmdir(path.c_str()); }

bool is_temporary_name(std::string_view name) { return parse_temporary_name(name).has_value(); }

bool names_regular_file(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<ModificationTime> modification_time(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
#ifdef __APPLE__
  const struct timespec& modified = st.st_mtimespec;
#else
  const struct timespec& modified = st.st_mtim;
#endif
  return ModificationTime{static_cast<std::int64_t>(modified.tv_sec),
                          static_cast<std::int64_t>(modified.tv_nsec)};
}

std::optional<FolderListing> FolderListing::open(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  return FolderListing(dir);
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : folder_(std::exchange(other.folder_, nullptr)) {}

FolderListing::~FolderListing() {
  if (folder_ != nullptr) ::closedir(static_cast<DIR*>(folder_));
}

std::optional<FolderIdentity> FolderListing::identity() const {
  struct stat st;
  if (::fstat(::dirfd(static_cast<DIR*>(folder_)), &st) != 0) return std::nullopt;
  return FolderIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FolderListing::Entry> FolderListing::next() {
  DIR* const dir = static_cast<DIR*>(folder_);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_REG) return Entry{name, false};
    if (entry->d_type == DT_DIR) return Entry{name, true};
    // Links and unknown kinds: follow links to decide.
    struct stat st;
    // Resolved against the open folder, so the name needs no path before it. Flag 0 follows links;
    // a dangling one makes the call fail and counts as no folder.
    const bool folder = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    return Entry{name, folder};
  }
  return std::nullopt;
}

PathComponents path_components(std::string_view text) {
  PathComponents c;
  c.absolute = !text.empty() && text.front() == '/';
  std::size_t i = 0;
  bool first = true;
  // i may equal the size, where substr gives an empty part that is dropped. "/a//./b/" splits into
  // "", "a", "", ".", "b" and "", of which a and b are kept.
  while (i <= text.size()) {
    std::size_t end = text.find('/', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(i, end - i);
    if (!part.empty() && (part != "." || (first && !c.absolute))) c.parts.push_back(part);
    first = false;
    i = end + 1;
  }
  return c;
}

// Joins as text: unlike the / operator of std::filesystem, a name that starts with "/" does not
// replace base.
fs::path join_path(const fs::path& base, std::string_view name) {
  std::string text = base.native();
  if (!text.empty() && text.back() != '/') text.push_back('/');
  text.append(name);
  return fs::path(std::move(text));
}

std::optional<fs::path> parent_of(const fs::path& path) {
  const PathComponents c = path_components(path.native());
  if (c.parts.empty()) return std::nullopt;
  // An absolute path starts with its "/", so a separator is added only from the second part on:
  // "/a/b/c" gives "/a/b". A ".." is treated as an ordinary component and not resolved.
  std::string text = c.absolute ? "/" : "";
  for (std::size_t i = 0; i + 1 < c.parts.size(); ++i) {
    if (i > 0) text.push_back('/');
    text.append(c.parts[i]);
  }
  return fs::path(std::move(text));
}

std::optional<std::string> file_name_of(const fs::path& path) {
  const PathComponents c = path_components(path.native());
  if (c.parts.empty()) return std::nullopt;
  const std::string_view last = c.parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string_view> file_extension(std::string_view file_name) {
  const std::optional<std::size_t> dot = extension_dot(file_name);
  if (!dot) return std::nullopt;
  // The result points into file_name's characters, so the caller must keep them alive. For "a." it
  // is empty, not nullopt.
  return file_name.substr(*dot + 1);
}

std::optional<std::string> file_stem_of(const fs::path& path) {
  std::optional<std::string> name = file_name_of(path);
  if (!name) return std::nullopt;
  const std::optional<std::size_t> dot = extension_dot(*name);
  if (dot) name->resize(*dot);
  return name;
}

}  // namespace driftbox
