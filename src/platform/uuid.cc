// New random identifiers from the system's secure random source.
// OS-specific: the random source. Portable form: getentropy (POSIX 2024; glibc, musl, macOS and
// the BSDs), declared in <sys/random.h> on all of them (macOS has it nowhere else); where that
// header also has getrandom (glibc, musl, FreeBSD), getrandom, as measured below.
#include "platform/uuid.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/result.h"

namespace driftbox {

namespace {

// Random bytes are drawn from the system a few kilobytes at a time: a session of many messages
// needs an identifier per line, and a system call for each was a visible cost. Measured: a
// getrandom call per line cost 4-6% of W2; this pool, in the same change as writing message
// lines straight from the transcript's texts, took W1 from 315 to 295 ms, W2 from 382 to 282 ms
// and W3 from 515 to 472 ms (bench/README.md, 'After optimisation').
class RandomPool {
 public:
  void take(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
      if (next_ == sizeof bytes_) refill();
      const std::size_t piece = std::min(count, sizeof bytes_ - next_);
      std::memcpy(into, bytes_ + next_, piece);
      next_ += piece;
      into += piece;
      count -= piece;
    }
  }

 private:
  void refill() {
    for (std::size_t filled = 0; filled < sizeof bytes_;) {
      const std::ptrdiff_t n = draw(bytes_ + filled, sizeof bytes_ - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        die("could not retrieve random bytes for uuid: " + os_error_text(errno));
      }
      filled += static_cast<std::size_t>(n);
    }
    next_ = 0;
  }

  // Up to count random bytes into into: how many, or -1 with errno set when the system gives
  // none. Tuned for speed where the system allows: getrandom fills the whole pool in one call,
  // where getentropy, the portable form, fills at most 256 bytes a call. Measured: a 50 MB Grok
  // history of tiny lines into Claude Code (290,000 messages) made 18,145 getentropy calls
  // against 1,134 getrandom calls, about 30 ms more system time, 5% of the CPU time
  // (bench/README.md, 'Portable forms').
  static std::ptrdiff_t draw(std::uint8_t* into, std::size_t count) {
#ifdef GRND_NONBLOCK
    return ::getrandom(into, count, 0);
#else
    // All of them or none.
    const std::size_t piece = std::min<std::size_t>(count, 256);
    return ::getentropy(into, piece) == 0 ? static_cast<std::ptrdiff_t>(piece) : -1;
#endif
  }

  std::uint8_t bytes_[4096];
  std::size_t next_ = sizeof bytes_;
};

}  // namespace

Uuid draw_uuid() {
  thread_local RandomPool pool;
  Uuid uuid;
  std::uint8_t* const bytes = uuid.bytes.data();
  pool.take(bytes, uuid.bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

namespace {

// The two lowercase hex digits of every byte, and where each byte's digits go in the text
// (8-4-4-4-12 digits, with a hyphen between the groups): a writer formats an identifier or two
// per line, and taking a byte's digits in one piece halved what that cost (bench/README.md,
// 'Per-line pieces').
constexpr std::array<std::array<char, 2>, 256> make_hex_pairs() {
  constexpr char HEX[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> pairs{};
  for (std::size_t byte = 0; byte < pairs.size(); ++byte)
    pairs[byte] = {HEX[byte >> 4], HEX[byte & 15]};
  return pairs;
}
constexpr std::array<std::array<char, 2>, 256> HEX_PAIRS = make_hex_pairs();
constexpr std::array<std::uint8_t, 16> DIGITS_AT = {0,  2,  4,  6,  9,  11, 14, 16,
                                                    19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

void Uuid::format(char* to) const {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::memcpy(to + DIGITS_AT[i], HEX_PAIRS[bytes[i]].data(), 2);
  }
  to[8] = to[13] = to[18] = to[23] = '-';
}

std::string Uuid::text() const {
  std::string text(36, '\0');
  format(text.data());
  return text;
}

std::string new_uuid() { return draw_uuid().text(); }

}  // namespace driftbox
