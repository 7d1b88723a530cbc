// New random identifiers from the system's secure random source.
// OS-specific: the random source. Portable form: getentropy (POSIX 2024; glibc, musl, macOS and
// the BSDs), declared in <sys/random.h> on all of them (macOS has it nowhere else).
#include "platform/uuid.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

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
    for (std::size_t i = 0; i < count; ++i) {
      if (next_ == sizeof bytes_) refill();
      into[i] = bytes_[next_++];
    }
  }

 private:
  void refill() {
    // getentropy fills at most 256 bytes a call, and fills them all or fails.
    for (std::size_t filled = 0; filled < sizeof bytes_;) {
      const std::size_t piece = std::min<std::size_t>(sizeof bytes_ - filled, ENTROPY_PIECE);
      if (::getentropy(bytes_ + filled, piece) != 0) {
        if (errno == EINTR) continue;
        die("could not retrieve random bytes for uuid: " + os_error_text(errno));
      }
      filled += piece;
    }
    next_ = 0;
  }
  static constexpr std::size_t ENTROPY_PIECE = 256;
  std::uint8_t bytes_[4096];
  std::size_t next_ = sizeof bytes_;
};

}  // namespace

std::string new_uuid() {
  thread_local RandomPool pool;
  std::uint8_t bytes[16];
  pool.take(bytes, sizeof bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(HEX[bytes[i] >> 4]);
    text.push_back(HEX[bytes[i] & 15]);
  }
  return text;
}

}  // namespace driftbox
