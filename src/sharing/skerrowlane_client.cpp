// The program's sharing client.
#include "sharing/skerrowlane_client.hpp"

#include "sharing/path_tasks.hpp"
#include "sharing/sharing_sender.hpp"

#include <utility>

namespace qm::sharing {

SkerrowlaneClient::SkerrowlaneClient(std::shared_ptr<RoomCodeStore> store,
                                     std::function<SenderId()> sender_id, std::string domain,
                                     io::Clock* clock, const Environment& environment,
                                     boost::asio::any_io_executor worker,
                                     std::optional<std::filesystem::path> config_dir)
    : store_(std::move(store)), sender_id_(std::move(sender_id)), domain_(std::move(domain)),
      clock_(clock != nullptr ? *clock : steady_), environment_(environment), worker_(std::move(worker)),
      config_dir_(std::move(config_dir))
{
}

std::string SkerrowlaneClient::load_or_create_room_code(bool regenerate)
{
    return store_->load_or_create_room_code(regenerate);
}

boost::asio::awaitable<void> SkerrowlaneClient::run(SharingClientArgs args)
{
    const PathSeams paths{PathClocks{clock_, process_client_clock()}, system_path_resolver(),
                          quic_path_connector(QuicCallContext{clock_, environment_})};
    // The sender is made in a statement of its own and then awaited: the compiler destroyed the seams'
    // temporaries of a call made inside the co_await expression a second time when the run ended (a
    // double free on every stop).
    auto sender = run_skerrowlane_sender(std::move(args), domain_,
                                         SenderSeams{clock_, process_client_clock(), system_wall_clock_ms,
                                                     strong_random_bytes(), sender_id_,
                                                     real_room_path_task(paths), real_alternate_task(paths),
                                                     real_waveform_seams(worker_, config_dir_, clock_)});
    co_await std::move(sender);
}

} // namespace qm::sharing
