// What the fuzz targets share: stopping loudly on a broken property, a scratch folder per
// process, writing an input to a file, and the checks every transcript must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "transcript/tool.h"
#include "transcript/transcript.h"

namespace driftbox::fuzz {

/// The fuzz input as text.
inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Sets which form of the quick scan reads lines (json/json_scan.h) from the input's size: the
/// wide one, where the processor runs it, for half the sizes, the usual one for the others; so
/// that one run holds both to the full parse, and an input always reads the same way.
void take_scan_form(std::size_t size);

/// Prints what broke (detail shown with escapes, shortened) and aborts, so the fuzzer keeps the
/// input as a finding.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void require(bool condition, std::string_view what, std::string_view detail = {}) {
  if (!condition) fail(what, detail);
}

/// A fresh folder below TMPDIR (or /tmp), made on the first call and removed when the process
/// exits normally.
const std::filesystem::path& scratch_folder();

/// Writes bytes as the whole file at path, creating its parent folders; aborts on failure, since
/// a target that cannot lay out its input tests nothing.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

/// Removes path and everything below it; aborts on failure.
void remove_tree(const std::filesystem::path& path);

/// The input cut at the first separator: the part before it and, when the separator occurs,
/// the part after it.
struct Parts {
  std::string_view first;
  std::string_view second;
  bool has_second = false;
};
Parts split_at(std::string_view input, std::string_view separator);

/// The separator that splits a Grok input into chat_history.jsonl and summary.json.
inline constexpr std::string_view SUMMARY_SEPARATOR = "\n--- summary.json ---\n";

/// Aborts unless every text of the transcript is valid UTF-8, every message's text is non-blank,
/// and source_tool is tool.
void check_transcript(const Transcript& transcript, std::string_view tool);

/// Aborts unless a read of the input behaved as its encoding demands: a file that is not UTF-8
/// fails with the UTF-8 message; a UTF-8 file reads, or fails only with allowed_error.
void check_read_outcome(const Result<Transcript>& read, std::string_view input,
                        std::string_view allowed_error = {});

/// Aborts unless the read the readers made as they are (quick), a read with every line scanned
/// quickly, and one with every line scanned quickly where it holds at most a few values (the
/// full parse reads the others) all end as a read with every line parsed fully (the reference
/// path): the same error, or the same transcript; and unless recognising the file gives the
/// same answer every way.
void check_same_as_full_parse(const Tool& tool, const std::filesystem::path& path,
                              const Result<Transcript>& quick);

}  // namespace driftbox::fuzz
