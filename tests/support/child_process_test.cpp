// The test helpers' child processes: what a child given an environment of its own still inherits.
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace qm::test {
namespace {

// A child of a sanitizer build must run with the test's sanitizer options, or it reports (and fails
// on) what the test's suppressions allow; options the test gives the child itself win.
TEST(ChildProcess, AGivenEnvironmentKeepsTheSanitizerOptionsUnlessItSetsThem)
{
    ::setenv("ASAN_OPTIONS", "detect_leaks=1", 1);
    ::setenv("LSAN_OPTIONS", "suppressions=/x.supp", 1);
    ::setenv("QM_NOT_PASSED_ON", "1", 1);
    ChildProcess::Options options;
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "LSAN_OPTIONS=report_objects=1"};
    auto child = ChildProcess::start({"/usr/bin/env"}, options);
    ASSERT_TRUE(child);
    const std::string text = child->read_all(5s);
    EXPECT_EQ(child->wait_exit(5s), 0);
    EXPECT_NE(text.find("ASAN_OPTIONS=detect_leaks=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LSAN_OPTIONS=report_objects=1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("suppressions=/x.supp"), std::string::npos) << text;
    EXPECT_EQ(text.find("QM_NOT_PASSED_ON"), std::string::npos) << text;
}

} // namespace
} // namespace qm::test
