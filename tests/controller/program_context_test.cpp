// The program context's lookup by type: what start-up provides, the window modules find.
#include "controller/program_context.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qm::controller {
namespace {

struct Devices
{
    virtual ~Devices() = default;
    virtual int port() const { return 0; }
};

struct AlsaDevices final : Devices
{
    int port() const override { return 14; }
};

struct Runner
{
    int tasks = 0;
};

TEST(ProgramContext, FindsWhatWasProvidedUnderTheTypeItWasProvidedAs)
{
    ProgramContext program;
    EXPECT_EQ(program.find<Devices>(), nullptr);
    EXPECT_EQ(program.find<Runner>(), nullptr);

    auto devices = std::make_shared<AlsaDevices>();
    auto runner = std::make_shared<Runner>();
    program.provide<Devices>(devices);
    program.provide<Runner>(runner);
    EXPECT_EQ(program.find<Devices>(), devices);
    EXPECT_EQ(program.find<Devices>()->port(), 14);
    EXPECT_EQ(program.find<Runner>(), runner);
    // Found only as the interface it was provided as.
    EXPECT_EQ(program.find<AlsaDevices>(), nullptr);

    // A module's copy of the context finds the same objects.
    const ProgramContext copy = program;
    EXPECT_EQ(copy.find<Devices>(), devices);
    copy.find<Runner>()->tasks = 3;
    EXPECT_EQ(runner->tasks, 3);

    // A later provide replaces the object; null takes it out, for that type alone.
    auto other = std::make_shared<Runner>();
    program.provide<Runner>(other);
    EXPECT_EQ(program.find<Runner>(), other);
    program.provide<Runner>(nullptr);
    EXPECT_EQ(program.find<Runner>(), nullptr);
    EXPECT_EQ(program.find<Devices>(), devices);
    EXPECT_EQ(copy.find<Runner>(), runner);
}

// A const T is a type of its own: an object provided read-only is never found writable, nor the other
// way round.
TEST(ProgramContext, AConstTypeIsFoundOnlyAsConst)
{
    ProgramContext program;
    auto read_only = std::make_shared<const Runner>();
    program.provide<const Runner>(read_only);
    EXPECT_EQ(program.find<const Runner>(), read_only);
    EXPECT_EQ(program.find<Runner>(), nullptr);

    auto writable = std::make_shared<Runner>();
    program.provide<Runner>(writable);
    EXPECT_EQ(program.find<Runner>(), writable);
    EXPECT_EQ(program.find<const Runner>(), read_only);
    program.provide<const Runner>(nullptr);
    EXPECT_EQ(program.find<const Runner>(), nullptr);
    EXPECT_EQ(program.find<Runner>(), writable);
}

} // namespace
} // namespace qm::controller
