// The Link session's start, stop and tempo.
#include "net/link/link_service.hpp"

#include "logging/net_log.hpp"

namespace asio = boost::asio;

namespace qm::link {

// Moves the beat on by the time the command spent under way. Position 8.0 at 120 bpm, read 0.5 s
// later, gives 8.0 + 0.5 * 120 / 60 = 9.0. A `now` before `at` gives an earlier beat.
double beat_at(const LinkTempo& tempo, io::Clock::time_point now)
{
    const std::chrono::duration<double> elapsed = now - tempo.at;
    return tempo.position + elapsed.count() * tempo.bpm / 60.0;
}

namespace {

class Service final : public net::TypedNetService<LinkCommand>
{
  public:
    Service(std::shared_ptr<Link> link, const io::Clock* clock) : link_(std::move(link)), clock_(clock) {}
    std::string_view name() const override { return kService; }
    void attach(const net::NetServiceContext&) override {}
    asio::awaitable<void> on_command(LinkCommand command) override
    {
        if (std::holds_alternative<StartLink>(command)) {
            if (session_) {
                co_return;
            }
            try {
                // A null result leaves session_ empty just as an exception does, so a later
                // StartLink tries again.
                session_ = co_await link_->start();
            } catch (const std::exception& e) {
                log::net_log().error("Ableton Link failed to start (port likely in use): {}", e.what());
                session_.reset();
            }
        } else if (std::holds_alternative<StopLink>(command)) {
            co_await stop();
        } else if (auto* c = std::get_if<LinkTempo>(&command)) {
            if (session_) {
                const auto now = clock_ ? clock_->now() : std::chrono::steady_clock::now();
                session_->set_tempo(beat_at(*c, now), c->bpm);
            }
        }
    }
    // The other nodes hear this node's goodbye before the manager ends.
    asio::awaitable<void> shutdown() override { co_await stop(); }
    // Drops the session without awaiting disable(), unlike shutdown().
    void release() override { session_.reset(); }

  private:
    asio::awaitable<void> stop()
    {
        if (session_) {
            // The session must stay alive until its disable() coroutine has finished, hence the
            // reset only afterwards.
            co_await session_->disable();
            session_.reset();
        }
    }

    std::shared_ptr<Link> link_;
    // Not owned, so it must outlive the service; null selects the steady clock.
    const io::Clock* clock_;
    std::unique_ptr<LinkSession> session_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<Link> link, const io::Clock* clock)
{
    return std::make_shared<Service>(std::move(link), clock);
}

} // namespace qm::link
