// Parsing and printing of literal socket addresses.
#include "io/socket_address.hpp"

#include <fmt/format.h>

#include <charconv>

namespace qm::io {

namespace {

// Shared by every parse failure, so the message does not tell a bad port from a bad host.
constexpr const char* kSyntaxError = "invalid socket address syntax";

} // namespace

Result<boost::asio::ip::udp::endpoint> parse_socket_address(std::string_view text)
{
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:80"
    // splits into "[::1]" and "80".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return make_error(kSyntaxError);
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    unsigned port = 0;
    // Parsing into an unsigned lets 65536 be read and then refused by the range check. Comparing
    // the end pointer refuses trailing text such as "80x".
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() ||
        port > 65535) {
        return make_error(kSyntaxError);
    }
    boost::system::error_code error;
    boost::asio::ip::address address;
    // IPv6 needs brackets: "::1:80" yields the host "::1", which goes to the IPv4 parser and
    // fails.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        address = boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), error);
    } else {
        address = boost::asio::ip::make_address_v4(std::string(host), error);
    }
    if (error) {
        return make_error(kSyntaxError);
    }
    return boost::asio::ip::udp::endpoint(address, static_cast<std::uint16_t>(port));
}

// An IPv6 host must already carry its brackets, as none are added here.
Result<boost::asio::ip::udp::endpoint> parse_host_port(std::string_view host, std::uint16_t port)
{
    return parse_socket_address(fmt::format("{}:{}", host, port));
}

std::string endpoint_text(const boost::asio::ip::udp::endpoint& endpoint)
{
    // Brackets keep the port separable, so parse_socket_address can split the text again.
    if (endpoint.address().is_v6()) {
        return fmt::format("[{}]:{}", endpoint.address().to_string(), endpoint.port());
    }
    return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

bool is_loopback(const boost::asio::ip::address& address)
{
    if (address.is_v4()) {
        return (address.to_v4().to_uint() >> 24) == 127;
    }
    return address.to_v6() == boost::asio::ip::address_v6::loopback();
}

std::optional<boost::asio::ip::address_v4> parse_dotted_ipv4(std::string_view text)
{
    if (text.size() > 15) {
        return std::nullopt;
    }
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v4(std::string(text), ec);
    if (ec) {
        return std::nullopt;
    }
    return address;
}

} // namespace qm::io
