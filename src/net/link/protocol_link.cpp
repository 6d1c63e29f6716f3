// The Link session over the protocol's instance: start and disable awaited on the network thread while
// they run on the instance's IO thread, the tempo pushed on the network thread itself.
#include "net/link/protocol_link.hpp"

#include "logging/net_log.hpp"
#include "net/link/node/app_session_state.hpp"
#include "net/link/node/instance.hpp"

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;

namespace qm::link {

namespace {

class ProtocolSession final : public LinkSession
{
  public:
    explicit ProtocolSession(std::unique_ptr<LinkInstance> instance) : instance_(std::move(instance)) {}
    asio::awaitable<void> disable() override { co_await disable_link(*instance_); }
    void set_tempo(double beat, double bpm) override { push_tempo(instance_->records(), beat, bpm); }

  private:
    std::unique_ptr<LinkInstance> instance_;
};

class ProtocolLink final : public Link
{
  public:
    explicit ProtocolLink(LinkWorld world) : world_(std::move(world)) {}
    asio::awaitable<std::unique_ptr<LinkSession>> start() override
    {
        auto started = co_await start_link_io(world_);
        if (!started) {
            log::net_log().error("Ableton Link failed to start (port likely in use): {}", started.error());
            co_return nullptr;
        }
        co_return std::make_unique<ProtocolSession>(std::move(*started));
    }

  private:
    LinkWorld world_;
};

} // namespace

std::shared_ptr<Link> make_protocol_link(std::shared_ptr<io::Clock> clock,
                                         std::shared_ptr<const io::InterfaceSource> interfaces)
{
    return std::make_shared<ProtocolLink>(LinkWorld{std::move(clock), std::move(interfaces)});
}

} // namespace qm::link
