// The mediator handlers' outgoing port of this build: the live layer reaches the TCNet service's data queue.
#include "app/mediator_outputs.hpp"

#include "messages/command_queue.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "net/tcnet/tcnet_stand_in.hpp"
#include "net/tcnet/tcnet_update.hpp"

#include <gtest/gtest.h>

namespace u = qm::tcnet::update;

TEST(MediatorOutputs, LiveLayerGoesToTheTcnetQueueOfTheRegisteredService)
{
    qm::net::NetServiceList list;
    list.add(qm::tcnet::make_service(std::make_shared<qm::tcnet::TcnetStandIn>()));
    const auto ports = qm::tcnet::tcnet_ports(list);
    ASSERT_TRUE(ports);
    const auto outputs = qm::app::make_mediator_outputs(&list, nullptr);

    EXPECT_FALSE(outputs->tcnet_running());
    ports->running->store(true);
    EXPECT_TRUE(outputs->tcnet_running());
    outputs->post_tcnet_live_layer(3);
    outputs->post_deck_selected(3); // no script queue: goes nowhere
    const auto items = ports->updates->take_all();
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(std::get<u::LiveLayer>(items[0]), u::LiveLayer{3});
}

TEST(MediatorOutputs, WithoutTheTcnetServiceNothingRuns)
{
    qm::net::NetServiceList empty;
    for (const auto& outputs : {qm::app::make_mediator_outputs(&empty, nullptr),
                                qm::app::make_mediator_outputs(nullptr, nullptr)}) {
        EXPECT_FALSE(outputs->tcnet_running());
        outputs->post_tcnet_live_layer(1); // dropped, no crash
    }
}

TEST(MediatorOutputs, DeckSelectionsAndLiveFlagsReachTheScriptQueueInOrder)
{
    auto events = std::make_shared<qm::CommandQueue<qm::ScriptEvent>>();
    const auto outputs = qm::app::make_mediator_outputs(nullptr, events);
    outputs->post_deck_selected(4);
    outputs->post_live(true);
    outputs->post_deck_selected(0);
    const std::vector<qm::ScriptEvent> expected = {
        qm::script_event::Global{qm::global_handler_event::DeckSelected{}, 4},
        qm::script_event::Global{qm::global_handler_event::Live{true}, 0},
        qm::script_event::Global{qm::global_handler_event::DeckSelected{}, 0}};
    for (const auto& event : expected) {
        EXPECT_EQ(events->try_receive(), event);
    }
    // Once the script event thread has ended its queue is closed: the post is dropped quietly.
    events->close();
    outputs->post_live(false);
    EXPECT_FALSE(events->try_receive());
}
