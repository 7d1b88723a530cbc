// The current-time text.
#include "transcript/transcript.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace driftbox {
namespace {

TEST(Identifiers, TimestampForm) {
  const std::string now = now_timestamp();
  EXPECT_TRUE(testing::is_timestamp(now)) << now;
  EXPECT_EQ(now.size(), 24u);
}

}  // namespace
}  // namespace driftbox
