// A network test with nothing to send: it runs only where the namespace check lets network tests run.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(NetnsGuard, RunsInsideNetnsRun)
{
    EXPECT_NE(std::getenv("QM_IN_NETNS"), nullptr);
}
