#include "base/spin.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tavrin::base::AdaptiveSpin;

// Short waits teach a spin of twice their length, never past the bound; waits past the bound halve it
// until it is gone, so a waiter whose answers come slowly stops burning its core.
TEST(AdaptiveSpin, FollowsShortWaitsUpToItsBoundAndFadesWhenWaitsAreLong) {
  AdaptiveSpin spin(200us);
  EXPECT_EQ(spin.length(), AdaptiveSpin::Duration{});
  spin.Learn(60us);
  EXPECT_EQ(spin.length(), 120us);
  spin.Learn(150us);
  EXPECT_EQ(spin.length(), 200us) << "bounded";
  spin.Learn(5ms);
  EXPECT_EQ(spin.length(), 100us);
  for (int i = 0; i < 8; ++i) spin.Learn(5ms);
  EXPECT_EQ(spin.length(), AdaptiveSpin::Duration{}) << "a spin under a microsecond is none";
  spin.Learn(200us);
  EXPECT_EQ(spin.length(), 200us) << "a wait at the bound still counts as short";
}
