// Node ids: the draw-and-reject rule on scripted draws, the generator's range, and the display forms.
#include "net/link/discovery/node_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

using namespace qm::link;

namespace {

// Hands out the given draws in order.
struct ScriptedDraws
{
    std::vector<std::uint32_t> draws;
    std::size_t next = 0;
    std::uint32_t operator()() { return draws.at(next++); }
};

TEST(LinkNodeId, DrawsAreKeptOrRejectedByTheLowHalfOfTheProduct)
{
    // draw × 94: the byte is 33 plus the high 32 bits, kept only when the low 32 bits are at least 42.
    struct Row
    {
        std::vector<std::uint32_t> draws; // for the first byte
        std::uint8_t byte;
        std::size_t used;
    };
    const Row rows[] = {
        {{0, 0xFFFFFFFFU}, 126, 2},          // 0 is rejected (low half 0); the largest draw gives 33 + 93
        {{0x80000000U, 0x80000001U}, 80, 2}, // 94 × 2^31 has a low half of 0; one more leaves 94
        {{0x0572620BU, 1}, 33, 2},           // low half 10: rejected
        {{0x15C9882CU, 0x7D46CEFBU}, 33 + 46, 2}, // low half 40 is rejected, 42 is kept
        {{1}, 33, 1},                             // low half 94: kept
        {{0xB2F2F2F3U}, 33 + 65, 1},
    };
    for (const auto& row : rows) {
        ScriptedDraws draws{row.draws};
        for (int i = 0; i < 7; ++i) {
            draws.draws.push_back(1);
        }
        const NodeId id = node_id_from_draws(draws);
        EXPECT_EQ(id.bytes[0], row.byte) << row.draws[0];
        EXPECT_EQ(draws.next, row.used + 7) << row.draws[0];
    }
}

TEST(LinkNodeId, RandomIdsArePrintableAscii)
{
    std::set<std::uint8_t> seen;
    std::set<NodeId> ids;
    for (int i = 0; i < 10'000; ++i) {
        const NodeId id = random_node_id();
        ids.insert(id);
        for (const std::uint8_t byte : id.bytes) {
            ASSERT_GE(byte, 33);
            ASSERT_LE(byte, 126);
            seen.insert(byte);
        }
    }
    // All 94 values turn up in 80,000 bytes, and no two ids are alike.
    EXPECT_EQ(seen.size(), 94U);
    EXPECT_EQ(ids.size(), 10'000U);
}

TEST(LinkNodeId, DisplayForms)
{
    NodeId bangs;
    bangs.bytes.fill(33);
    EXPECT_EQ(fmt_node_id_hex(bangs), "0x2121212121212121");
    EXPECT_EQ(fmt_node_id_hex(SessionId{bangs}), "0x2121212121212121");
    const NodeId mixed{{10, 0, 0xFF, 0xAB, 1, 2, 3, 4}};
    EXPECT_EQ(fmt_node_id_hex(mixed), "0x0a00ffab01020304");
    EXPECT_EQ(debug_string(bangs), "NodeId([33, 33, 33, 33, 33, 33, 33, 33])");
    EXPECT_EQ(debug_string(SessionId{mixed}), "SessionId(NodeId([10, 0, 255, 171, 1, 2, 3, 4]))");
}

} // namespace
