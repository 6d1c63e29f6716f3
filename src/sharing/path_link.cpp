// A path link over an established QUIC connection.
#include "sharing/path_link.hpp"

namespace qm::sharing {

namespace {

class QuicPathLink final : public PathLink
{
  public:
    explicit QuicPathLink(QuicConnection connection) : connection_(std::move(connection)) {}

    boost::asio::ip::udp::endpoint remote_address() const override { return connection_.remote_address(); }
    std::optional<std::string> send_datagram(std::span<const std::uint8_t> payload) override
    {
        return connection_.send_datagram(payload);
    }
    boost::asio::awaitable<std::variant<Datagram, QuicCloseReason>> next_datagram() override
    {
        return connection_.next_datagram();
    }
    // The connection owns its socket: closing it closes the endpoint too.
    void close(std::uint64_t code, std::string_view reason) override { connection_.close(code, reason); }
    QuicConnection* quic() override { return &connection_; }

  private:
    QuicConnection connection_;
};

} // namespace

std::shared_ptr<PathLink> make_quic_path_link(QuicConnection connection)
{
    return std::make_shared<QuicPathLink>(std::move(connection));
}

} // namespace qm::sharing
