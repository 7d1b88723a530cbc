// New random identifiers: their form, and that they do not repeat.
#include "platform/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
}  // namespace driftbox
