// New random identifiers: their form, that they do not repeat, and the stop when the system has
// no random bytes to give.
#include "platform/uuid.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "test_support.h"

namespace driftbox {
namespace {

TEST(Identifiers, UuidsAreVersion4AndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_uuid();
    EXPECT_TRUE(testing::is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// The text is the bytes in order, two lowercase digits each, grouped 8-4-4-4-12.
TEST(Identifiers, TextIsTheBytesInHex) {
  const struct {
    Uuid uuid;
    std::string_view text;
  } cases[] = {
      {{{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,
         0x0f}},
       "00010203-0405-0607-0809-0a0b0c0d0e0f"},
      {{{0xff, 0xfe, 0xa9, 0x9a, 0x10, 0x01, 0x4c, 0xc4, 0xbf, 0xfb, 0x7d, 0xd7, 0x5e, 0xe5, 0x80,
         0x08}},
       "fffea99a-1001-4cc4-bffb-7dd75ee58008"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.uuid.text(), c.text);
}

// From here on, every getrandom system call of this process (what getentropy makes) fails with
// error. Linux only: a seccomp filter, as a kernel without the call would answer.
void refuse_random_bytes(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("installing the seccomp filter");
    std::_Exit(2);
  }
}

TEST(IdentifiersDeath, NoRandomBytesStopsWith101) {
  EXPECT_EXIT(
      {
        refuse_random_bytes(ENOSYS);
        // More than the pool holds, so that it must be filled again whatever is left in it.
        for (int i = 0; i < 1000; ++i) new_uuid();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101),
      "^could not retrieve random bytes for uuid: Function not implemented \\(os error 38\\)\n$");
}

}  // namespace
}  // namespace driftbox
