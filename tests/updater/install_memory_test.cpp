// The download's memory with the counting allocator (a binary of its own): a server that sends far past the
// feed's length never makes the download grow beyond that length.
#include <gtest/gtest.h>

#include "install_fixture.hpp"
#include "support/counting_allocator.hpp"

namespace qm::updater::install_test {
namespace {

TEST_F(Install, ASendingPastTheFeedLengthNeverGrowsTheDownload)
{
    constexpr std::size_t kLength = 4'000'000;
    const std::string program = elf("memory", kLength);
    publish("memory", program);
    const AppcastItem item = signed_item(server->url("/past/60000000/memory"), program);
    const test::TempDir dir("qm-install-folder");
    const fs::path folder = program_folder(dir);

    Outcome outcome;
    const auto usage = test::measure_allocations([&] { outcome = run(item, folder); });

    ASSERT_EQ(outcome.results.size(), 1U);
    EXPECT_TRUE(outcome.results[0].starts_with("install error the download is ")) << outcome.results[0];
    EXPECT_GE(usage.largest, kLength); // the buffer, reserved once
    EXPECT_LT(usage.largest, kLength + kLength / 10);
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
}

} // namespace
} // namespace qm::updater::install_test
