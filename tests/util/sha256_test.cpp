/*
 * Reuses one hasher after finish_hex: had "abc" stayed in it, the second digest would be that of
 * "abcx".
 */
#include "util/sha256.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(Sha256, FinishStartsAFreshComputation) {
  Sha256 hasher;
  hasher.update("abc");
  EXPECT_EQ(hasher.finish_hex(), sha256_hex("abc"));
  hasher.update("x");
  EXPECT_EQ(hasher.finish_hex(), sha256_hex("x"));
}

}  // namespace
}  // namespace pm
