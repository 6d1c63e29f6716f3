// What a feature's UI side is routed: values by their type to the handlers added for it, in order, and a
// feature's own command through the controller's queue, admitted as its type says.
#include "messages/command_queue.hpp"
#include "services/ui_side.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::services {
namespace {

struct Lamp
{
    int level = 0;
    static constexpr QueueAdmission admission = QueueAdmission::droppable;
};

struct Fade
{
    std::string name;
    static constexpr QueueAdmission admission = QueueAdmission::essential;
};

TEST(UiSide, ValuesReachOnlyTheHandlersOfTheirTypeInTheOrderAdded)
{
    TypedHandlers handlers;
    std::vector<std::string> seen;
    EXPECT_FALSE(handlers.raise(Lamp{1}));
    handlers.add<Lamp>([&](const Lamp& lamp) { seen.push_back("first " + std::to_string(lamp.level)); });
    handlers.add<Fade>([&](const Fade& fade) { seen.push_back("fade " + fade.name); });
    handlers.add<Lamp>([&](const Lamp& lamp) { seen.push_back("second " + std::to_string(lamp.level)); });
    EXPECT_TRUE(handlers.raise(Lamp{4}));
    EXPECT_TRUE(handlers.raise(Fade{"out"}));
    EXPECT_FALSE(handlers.raise(std::string("no handler")));
    EXPECT_EQ(seen, (std::vector<std::string>{"first 4", "second 4", "fade out"}));
}

// A full queue drops a feature's command only when its type says it may; each command reaches its own
// type's handler whole.
TEST(UiSide, AFeatureCommandIsAdmittedAsItsTypeSaysAndDispatchedToItsHandler)
{
    CommandQueue<AppCommand> queue(QueueLimits{1, 1});
    EXPECT_FALSE(queue.post(app_command::FeatureCommand::of(Lamp{1})).has_value());
    EXPECT_TRUE(queue.post(app_command::FeatureCommand::of(Lamp{2})).has_value());     // full: refused
    EXPECT_FALSE(queue.post(app_command::FeatureCommand::of(Fade{"in"})).has_value()); // the reserve

    UiRoutes routes;
    std::vector<std::string> seen;
    routes.commands.add<Lamp>(
        [&](const Lamp& lamp) { seen.push_back("lamp " + std::to_string(lamp.level)); });
    routes.commands.add<Fade>([&](const Fade& fade) { seen.push_back("fade " + fade.name); });
    while (auto command = queue.try_receive()) {
        routes.dispatch(std::get<app_command::FeatureCommand>(*command));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"lamp 1", "fade in"}));

    const auto command = app_command::FeatureCommand::of(Lamp{3});
    EXPECT_EQ(command, command);
    EXPECT_NE(command, app_command::FeatureCommand::of(Lamp{3})); // another command object
}

} // namespace
} // namespace qm::services
