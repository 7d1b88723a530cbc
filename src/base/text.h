// Text helpers shared by every module: UTF-8 sequences, lossy UTF-8, path display, byte
// searches, Unicode white-space trimming.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace driftbox {

/// Length of the well-formed UTF-8 sequence that starts at text[at] (at < text.size()): 1 to 4,
/// or 0 when the bytes there are none (a continuation byte, a cut-off sequence, an overlong form,
/// a surrogate, a code point above U+10FFFF). The one decoder of sequences in the program.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

/// Where the character that holds byte at starts (at < text.size()): the start of a well-formed
/// sequence that begins up to three bytes earlier and reaches over at, else at itself. On valid
/// UTF-8 this backs up over continuation bytes to the lead byte.
std::size_t utf8_character_start(std::string_view text, std::size_t at);

/// True when bytes are valid UTF-8 (no surrogates, no overlong forms): the one check of a whole
/// text, vectorised (several GB/s), for files as they are read and for texts from outside.
bool is_valid_utf8(std::string_view bytes);
/// Makes is_valid_utf8 ready: the check picks the form for its processor on first use, in memory
/// whose lack it cannot report (the run would abort). For the start of a run, while there is
/// memory to spare.
void prepare_utf8_check();

/// bytes as UTF-8, with every maximal invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

/// A path as text for messages, matching and display (invalid UTF-8 replaced by U+FFFD).
std::string path_text(const std::filesystem::path& path);

/// A character that can steer a terminal or a shell reading a line, found where a text starts
/// one: every C0 control (U+0000-U+001F), DEL (U+007F), every C1 control (U+0080-U+009F), and
/// the bidi embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069).
struct ControlCharacter {
  char32_t code = 0;
  std::size_t length = 0;  // in bytes, 1 to 3; 0 when text[at] starts no such character
};
ControlCharacter control_character_at(std::string_view text, std::size_t at);

/// True when text holds a control character (above).
bool holds_control_character(std::string_view text);

/// Appends a control character spelt in printable ASCII: a C0 control or DEL as "\x" and two
/// lowercase hex digits ("\x1b", "\x7f"), any other as "\u" and four ("\u009b", "\u202e").
/// The spelling of bash's $'...' quotes, which read it back as the character.
void append_control_spelling(char32_t code, std::string& out);

/// text as it is shown in messages and printed lines: invalid UTF-8 replaced by U+FFFD, each
/// control character spelt as append_control_spelling spells it (so that nothing a session or
/// a file name holds reaches the terminal as a control), everything else as it is.
std::string display_text(std::string_view text);

/// Where the last byte c of text is; npos when there is none. What memrchr does, in portable C++
/// (not every C library has memrchr).
std::size_t find_last_byte(std::string_view text, char c);

/// Where word first occurs in text at or after from; npos when it does not.
std::size_t find_bytes(std::string_view text, std::string_view word, std::size_t from);

/// text with Unicode White_Space characters removed from both ends.
std::string_view trim_white_space(std::string_view text);

/// True when text is empty or holds only Unicode White_Space characters: trim_white_space(text)
/// is empty. Looks no further than the first character that is not white space.
bool is_blank(std::string_view text);

}  // namespace driftbox
