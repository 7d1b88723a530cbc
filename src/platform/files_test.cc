// Whole-file reads and writes, folder creation and path pieces, with the exact error texts.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "json/json.h"
#include "json/json_lines_writer.h"
#include "test_support.h"

namespace driftbox {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

using Files = TempHome;

// A folder gets past the open and fails only at the first read, hence its own error text. The byte
// 0xFF cannot occur in UTF-8, while "h\xC3\xA9" is three bytes that form two characters.
TEST_F(Files, ReadErrors) {
  EXPECT_EQ(read_utf8_file(home / "missing").error().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_utf8_file(home).error().message, "Is a directory (os error 21)");
  write_file(home / "bad", "ok\n\xFF\n");
  EXPECT_EQ(read_utf8_file(home / "bad").error().message, "stream did not contain valid UTF-8");
  write_file(home / "good", "h\xC3\xA9");
  Result<FileBytes> good = read_utf8_file(home / "good");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->text(), "h\xC3\xA9");
}

// A search through many files reads each into the same memory: what an earlier, longer file
// left there must never show, not even in the padding the parser reads.
TEST_F(Files, ReusedBytesHoldOnlyTheLatestFile) {
  // The long file comes first so that the region is big enough for the others and full of 'x',
  // which would show in the padding if it were not cleared.
  write_file(home / "long", std::string(300000, 'x'));
  write_file(home / "short", "ab");
  write_file(home / "bad", "a\xFF");
  FileBytes bytes;
  ASSERT_TRUE(bytes.read_utf8(home / "long"));
  EXPECT_EQ(bytes.size(), 300000u);
  const char* memory = bytes.data();
  // The two bytes need far less than the region already holds, so read_utf8 must keep it; the
  // pointer comparison below proves that.
  ASSERT_TRUE(bytes.read_utf8(home / "short"));
  EXPECT_EQ(bytes.text(), "ab");
  EXPECT_EQ(bytes.data(), memory);  // kept, not made again
  EXPECT_EQ(std::string(bytes.data() + 2, json::PADDING), std::string(json::PADDING, '\0'));
  // A file that fails the UTF-8 check has already been read into the region, so the size must go
  // back to 0 or its bytes would show through text().
  EXPECT_EQ(bytes.read_utf8(home / "bad").error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(bytes.size(), 0u);
  EXPECT_EQ(bytes.read_utf8(home / "missing").error().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(bytes.size(), 0u);
  // The earlier failures must not spoil the object: a good file can still be read into it
  // afterwards.
  ASSERT_TRUE(bytes.read_utf8(home / "long"));
  EXPECT_EQ(bytes.text(), std::string(300000, 'x'));
}

TEST_F(Files, CreateFoldersReportsTheFailingLevel) {
  EXPECT_TRUE(create_folders(home / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(home / "a/b/c"));
  EXPECT_TRUE(create_folders(home / "a/b/c"));  // existing is fine
  write_file(home / "file", "x");
  // mkdir gives EEXIST for a file just as for a folder; only the stat that follows tells them
  // apart and lets the error through.
  EXPECT_EQ(create_folders(home / "file").error().message, "File exists (os error 17)");
  // The failure here is ENOTDIR, not ENOENT, so create_folders stops at the first mkdir instead of
  // walking up to the file.
  EXPECT_EQ(create_folders(home / "file/x/y").error().message, "Not a directory (os error 20)");
  // A name of 300 bytes is over the usual limit of 255. The number 36 in the text is Linux's value
  // for this error.
  EXPECT_EQ(create_folders(home / std::string(300, 'n')).error().message,
            "File name too long (os error 36)");
}

TEST_F(Files, JsonLinesWriterIsWholeAndReportsThePath) {
  // Only the status of commit() is looked at, so an error met earlier in the writer has to come
  // out there.
  const auto write_lines = [](const fs::path& path, std::span<const json::Value> values) {
    JsonLinesWriter writer(path);
    for (const json::Value& value : values) writer.add(value);
    return writer.commit();
  };
  const json::Value values[] = {json::Value("a"), json::Value(json::Object())};
  ASSERT_TRUE(write_lines(home / "x.jsonl", values));
  EXPECT_EQ(read_file(home / "x.jsonl"), "\"a\"\n{}\n");
  // An empty list of values must replace the two lines written before with an empty file, not
  // leave them in place.
  ASSERT_TRUE(write_lines(home / "x.jsonl", {}));
  EXPECT_EQ(read_file(home / "x.jsonl"), "");
  fs::create_directories(home / "dir.jsonl");
  // Unlike the functions of files.h, which give the reason only, the writer puts the path before
  // it.
  EXPECT_EQ(write_lines(home / "dir.jsonl", values).error().message,
            (home / "dir.jsonl").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(write_lines(home / "none/x.jsonl", values).error().message,
            (home / "none/x.jsonl").string() + ": No such file or directory (os error 2)");
  // No temporary file is left behind by the failures.
  std::size_t entries = 0;
  // The names AtomicFile makes start with a dot, so counting dot names finds any left in this
  // folder. Each comparison adds 0 or 1.
  for (const auto& entry : fs::directory_iterator(home))
    entries += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0u);
}

// A string longer than the writer's buffer goes to the file in pieces, split anywhere (inside an
// escape's source character, inside a UTF-8 character): the same bytes as escaping it whole.
TEST_F(Files, JsonLinesWriterStreamsLongStringsUnchanged) {
  // The repeated piece is 28 bytes long, so the loop stops at 187,246 copies, or 5,242,888 bytes,
  // the first length not below 5 MiB. As 28 does not divide a power of two, cuts at such a spacing
  // fall on different bytes of the piece.
  std::string text;
  while (text.size() < (std::size_t{5} << 20)) text += "quote \" back\\slash tab\t \xC3\xA9\x01\n";
  JsonLinesWriter writer(home / "long.jsonl");
  // The callback writes no newline, yet the expected text ends with one: add_text has to end the
  // line itself.
  writer.add_text([&](JsonLinesWriter::Line& line) {
    line.append("{\"a\":").append_json_string(text).append(",\"b\":").append_json_string("x");
    line.append("}");
  });
  ASSERT_TRUE(writer.commit());
  // The reference is built in memory with one call for the whole string, so it has no cuts that
  // could hide a mistake at a piece's edge.
  std::string expected = "{\"a\":";
  json::append_json_string(text, expected);
  expected += ",\"b\":\"x\"}\n";
  EXPECT_EQ(read_file(home / "long.jsonl"), expected);
}

// Lines built of pieces of every size go out byte for byte as built, however the pieces fall
// against the writer's buffer: pieces that fill it up to a byte, that pass its end, that are
// bigger than it; numbers in decimal digits.
TEST_F(Files, JsonLinesWriterKeepsPiecesAcrossItsBuffer) {
  const std::size_t sizes[] = {1,
                               63,
                               4096,
                               (std::size_t{1} << 20) - 64,
                               (std::size_t{1} << 20) + 3,
                               (std::size_t{5} << 18) + 1,
                               std::size_t{3} << 20,
                               0,
                               17};
  const std::size_t numbers[] = {0, 7, 10, 1234567890, SIZE_MAX};
  JsonLinesWriter writer(home / "pieces.jsonl");
  std::string expected;
  char fill = 'a';
  for (const std::size_t size : sizes) {
    const std::string piece(size, fill++);
    for (const std::size_t number : numbers) {
      writer.add_text([&](JsonLinesWriter::Line& line) {
        line.append("[").append_escaped_string(piece).append(",").append_decimal(number);
        line.append("]");
      });
      expected += "[\"" + piece + "\"," + std::to_string(number) + "]\n";
    }
  }
  writer.add(json::Value("end"));
  expected += "\"end\"\n";
  ASSERT_TRUE(writer.commit());
  EXPECT_TRUE(read_file(home / "pieces.jsonl") == expected);
}

// Entries with their kind as the walk of a store needs it: links followed, a dangling link no
// folder, "." and ".." left out; a link to a folder has that folder's identity.
// Written unnamed or not, a file appears only when committed, whole, replacing a file of the same
// name and never a folder; a file given up leaves nothing in its folder.
TEST_F(Files, AtomicFileAppearsOnlyWhenCommitted) {
  const fs::path path = home / "f.jsonl";
  {
    AtomicFile file(path);
    ASSERT_TRUE(file.write("given up"));
  }
  EXPECT_TRUE(fs::is_empty(home));
  for (const std::string content : {"first\n", "second\n"}) {
    AtomicFile file(path);
    ASSERT_TRUE(file.write(content));
    EXPECT_EQ(read_file(path), content == "first\n" ? "" : "first\n");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(read_file(path), content);
  }
  // A link to nothing in the way is replaced by the file, as a rename replaces it.
  fs::create_symlink(home / "nowhere", home / "link.jsonl");
  ASSERT_TRUE(write_file_atomically(home / "link.jsonl", "through\n"));
  EXPECT_FALSE(fs::is_symlink(home / "link.jsonl"));
  EXPECT_FALSE(fs::exists(home / "nowhere"));
  fs::create_directory(home / "folder");
  EXPECT_EQ(write_file_atomically(home / "folder", "x").error().message,
            "Is a directory (os error 21)");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f.jsonl", "folder", "link.jsonl"}));
  EXPECT_EQ(write_file_atomically(home / "missing/f.jsonl", "x").error().message,
            "No such file or directory (os error 2)");
}

// What killed runs left is removed only when it is plainly a run's: named as its temporaries, of a
// process that is gone, untouched for long, and a folder only while it holds only what a run
// writes there.
TEST_F(Files, StaleTemporariesOfGoneRunsAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string id = "0b6c2a38-3c1e-4d7a-9f2e-5b8c1d0e9a7f";
  const fs::path folder = home / "store";
  const auto age = [](const fs::path& path, int seconds) {
    const struct timespec times[2] = {{std::time(nullptr) - seconds, 0},
                                      {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const int OLD = STALE_AFTER_SECONDS + 60;
  const struct {
    std::string name;
    std::vector<std::string> files;  // for a folder: what it holds; "/" marks a subfolder
    bool folder;
    int seconds_old;
    bool removed;
  } cases[] = {
      {".driftbox-" + dead + "-3.tmp", {}, false, OLD, true},
      {".driftbox-" + dead + "-" + id + ".tmp",
       {"chat_history.jsonl", "summary.json", ".driftbox-" + dead + "-9.tmp"},
       true,
       OLD,
       true},
      {".driftbox-" + dead + "-4.tmp", {}, false, 60, false},  // too fresh
      {".driftbox-1-5.tmp", {}, false, OLD, false},            // its process runs
      {".driftbox-" + dead + "-6.tmp.bak", {}, false, OLD, false},
      {"driftbox-" + dead + "-7.tmp", {}, false, OLD, false},
      {".driftbox-" + dead + "-x8.tmp", {}, false, OLD, false},
      {".driftbox--9.tmp", {}, false, OLD, false},
      {".driftbox-" + dead + "-aaaa.tmp", {"chat_history.jsonl", "notes.txt"}, true, OLD, false},
      {".driftbox-" + dead + "-bbbb.tmp", {"summary.json", "sub/"}, true, OLD, false},
      {".driftbox-" + dead + "-cccc.tmp", {}, true, 60, false},
  };
  for (const auto& c : cases) {
    const fs::path path = folder / c.name;
    if (c.folder) {
      fs::create_directories(path);
      for (const std::string& file : c.files) {
        if (file.ends_with("/")) {
          fs::create_directory(path / file);
          age(path / file, c.seconds_old);
        } else {
          write_file(path / file, "x");
          age(path / file, c.seconds_old);
        }
      }
    } else {
      write_file(path, "x");
    }
    age(path, c.seconds_old);
  }
  // A link named as a temporary is no file of a run's, whatever it points at.
  fs::create_symlink(folder / "elsewhere", folder / (".driftbox-" + dead + "-10.tmp"));
  age(folder / (".driftbox-" + dead + "-10.tmp"), OLD);
  const std::string_view contents[] = {"chat_history.jsonl", "summary.json", "updates.jsonl"};
  remove_stale_temporaries(folder, contents);
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.removed) << c.name;
    if (c.removed) continue;
    for (const std::string& file : c.files) {
      EXPECT_TRUE(fs::exists(folder / c.name / file)) << c.name << "/" << file;
    }
  }
  EXPECT_TRUE(fs::is_symlink(folder / (".driftbox-" + dead + "-10.tmp")));
}

// Entries with their kind as the walk of a store needs it: links followed, a dangling link no
// folder, "." and ".." left out; a link to a folder has that folder's identity.
TEST_F(Files, FolderListingGivesNamesAndKinds) {
  write_file(home / "d/file.jsonl", "{}\n");
  fs::create_directories(home / "d/sub");
  fs::create_directory_symlink(home / "d/sub", home / "d/to-sub");
  fs::create_symlink(home / "d/file.jsonl", home / "d/to-file");
  // The target "gone" is never created, so following this link fails and the entry must be listed
  // as no folder.
  fs::create_symlink(home / "d/gone", home / "d/dangling");
  std::optional<FolderListing> listing = FolderListing::open(home / "d");
  ASSERT_TRUE(listing);
  std::vector<std::pair<std::string, bool>> entries;
  while (const std::optional<FolderListing::Entry> entry = listing->next()) {
    // The name is copied into a string because the view is valid only until the next call to
    // next().
    entries.emplace_back(entry->name, entry->is_folder);
  }
  // The system lists entries in no fixed order, so they are sorted before the comparison.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"dangling", false},
                                                                {"file.jsonl", false},
                                                                {"sub", true},
                                                                {"to-file", false},
                                                                {"to-sub", true}}));
  const std::optional<FolderIdentity> sub = FolderListing::open(home / "d/sub")->identity();
  ASSERT_TRUE(sub);
  // Opening the link opens the folder it points to, so device and file number agree although the
  // paths differ.
  EXPECT_EQ(FolderListing::open(home / "d/to-sub")->identity(), sub);
  EXPECT_NE(listing->identity(), sub);
  EXPECT_FALSE(FolderListing::open(home / "d/file.jsonl"));
  EXPECT_FALSE(FolderListing::open(home / "missing"));
}

TEST_F(Files, WhatAPathNames) {
  write_file(home / "file", "x");
  fs::create_symlink(home / "file", home / "link");
  fs::create_symlink(home / "gone", home / "dangling");
  EXPECT_TRUE(names_regular_file(home / "file"));
  EXPECT_TRUE(names_regular_file(home / "link"));
  EXPECT_FALSE(names_regular_file(home));
  EXPECT_FALSE(names_regular_file(home / "dangling"));
  EXPECT_FALSE(names_regular_file(home / "missing"));

  // Nanoseconds count: two times within the same second order by them.
  const timespec times[] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  // UTIME_OMIT leaves the access time as it is; only the second entry, the modification time, is
  // set.
  ASSERT_EQ(utimensat(AT_FDCWD, (home / "file").c_str(), times, 0), 0);
  EXPECT_EQ(modification_time(home / "file"), (ModificationTime{1700000000, 123456789}));
  // The link itself was made just now and has a time of its own, so equal values show that the
  // link was followed.
  EXPECT_EQ(modification_time(home / "link"), modification_time(home / "file"));
  // The seconds are equal, so the order rests on 123456789 being less than 123456790.
  EXPECT_LT(modification_time(home / "file"), (ModificationTime{1700000000, 123456790}));
  EXPECT_EQ(modification_time(home / "dangling"), std::nullopt);
  EXPECT_EQ(modification_time(home / "missing"), std::nullopt);
}

TEST(Paths, PiecesFollowTheSystemsReading) {
  EXPECT_EQ(join_path("", ".claude/projects"), ".claude/projects");
  EXPECT_EQ(join_path("/h/", "x"), "/h/x");
  // An empty name still gets its separator, so the result ends in "/".
  EXPECT_EQ(join_path("/h", ""), "/h/");
  // An empty string and nullopt mean different things here. "a." has an extension that is empty,
  // while "a" has none; "chat_history.jsonl" has the parent "", while "/" has no parent.
  const struct {
    std::string path;
    std::optional<std::string> parent, name, extension, stem;
  } cases[] = {
      {"/a/b/chat_history.jsonl", "/a/b", "chat_history.jsonl", "jsonl", "chat_history"},
      {"chat_history.jsonl", "", "chat_history.jsonl", "jsonl", "chat_history"},
      {"/a", "/", "a", std::nullopt, "a"},
      {"/", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a/b/", "a", "b", std::nullopt, "b"},
      {"a/..", "a", std::nullopt, std::nullopt, std::nullopt},
      {"x/.jsonl", "x", ".jsonl", std::nullopt, ".jsonl"},
      {"a.b.jsonl", "", "a.b.jsonl", "jsonl", "a.b"},
      {"a.", "", "a.", "", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<fs::path> parent = parent_of(c.path);
    // Compared as strings, because path equality goes by components and would take "a//b" for
    // "a/b".
    EXPECT_EQ(parent ? std::optional<std::string>(parent->string()) : std::nullopt, c.parent);
    const std::optional<std::string> name = file_name_of(c.path);
    EXPECT_EQ(name, c.name);
    const std::optional<std::string_view> extension = name ? file_extension(*name) : std::nullopt;
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, c.extension);
    EXPECT_EQ(file_stem_of(c.path), c.stem);
  }
  // Called directly, because file_name_of gives nullopt for ".." and the table therefore never
  // reaches this case.
  EXPECT_EQ(file_extension(".."), std::nullopt);
  // The last dot is at index 1, not 0, so it does split the name, leaving "." before it.
  EXPECT_EQ(file_extension("..jsonl"), "jsonl");
}

TEST(Paths, ComponentsDropWhatTheSystemPassesOver) {
  // "a/../b" keeps its "..", because a may be a link and dropping both parts could then name
  // another place. "//" is absolute with no parts, just like "/".
  const struct {
    std::string path;
    bool absolute;
    std::vector<std::string_view> parts;
  } cases[] = {
      {"/a//./b/", true, {"a", "b"}},
      {"./a/.", false, {".", "a"}},
      {"a/../b", false, {"a", "..", "b"}},
      {"//", true, {}},
      {"", false, {}},
      {"2025-b/x", false, {"2025-b", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The parts point into c.path, which outlives the comparison below.
    const PathComponents components = path_components(c.path);
    EXPECT_EQ(components.absolute, c.absolute);
    EXPECT_EQ(components.parts, c.parts);
  }
}

}  // namespace
}  // namespace driftbox

namespace driftbox {
namespace {

using SpecialFiles = testing::TempHome;

// No writer ever opens the pipe, so an open that waited for one would hang the test, and /dev/zero
// never reaches an end. The device is reached through a link, which shows that the kind checked is
// the target's.
TEST_F(SpecialFiles, PipesAndDevicesAreRefusedInsteadOfWaitedFor) {
  const std::filesystem::path pipe = home / "rollout-x.jsonl";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(read_utf8_file(pipe).error().message, "Invalid argument (os error 22)");
  std::filesystem::create_symlink("/dev/zero", home / "zero.jsonl");
  EXPECT_EQ(read_utf8_file(home / "zero.jsonl").error().message, "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace driftbox
