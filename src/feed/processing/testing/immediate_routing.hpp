// A stand-in for the processing thread's queue that applies routing and live commands at once, for
// tests of the handlers that post them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "feed/processing/brv_processor.hpp"
#include "messages/command_sender.hpp"

namespace qm::feed::testing {

// Commands go through the processing thread's own handler on the poster's thread; every other event is
// kept. What the handler posts to the controller (a swap of two decks) goes to `controller`, when given.
// Thread-safe: no.
class ImmediateRouting final : public CommandSender<BrvEvent>
{
  public:
    explicit ImmediateRouting(std::shared_ptr<LiveDeckState> state,
                              std::function<void(const DeckRouting&)> save_routing = {},
                              std::shared_ptr<AppCommandSender> controller = nullptr)
    {
        context_.state = std::move(state);
        context_.save_routing = std::move(save_routing);
        context_.controller = std::move(controller);
        processor_ = std::make_unique<BrvProcessor>(context_);
    }

    std::optional<BrvEvent> post(BrvEvent event) override
    {
        if (const auto* command = std::get_if<brv_event::Command>(&event)) {
            ++applied;
            processor_->on_command(command->command);
        } else {
            others.push_back(std::move(event));
        }
        return std::nullopt;
    }

    int applied = 0;
    std::vector<BrvEvent> others;

  private:
    BrvThreadContext context_;
    std::unique_ptr<BrvProcessor> processor_;
};

} // namespace qm::feed::testing
