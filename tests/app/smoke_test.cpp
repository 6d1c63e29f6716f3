// Placeholder until the start-up tests arrive: proves the test wiring itself.
#include <gtest/gtest.h>

TEST(Smoke, BuildRuns) { EXPECT_EQ(1 + 1, 2); }
