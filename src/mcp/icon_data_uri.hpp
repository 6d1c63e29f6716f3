// The program logo as a data URI, as the MCP server announces its icon.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qm::mcp {

// "data:image/png;base64," and the standard Base64 of the bytes. Thread-safe: yes.
std::string png_data_uri(std::span<const std::uint8_t> png);

// The logo as a data URI: built from the loader on first use and the same text on every later call.
// Thread-safe: yes.
class IconDataUri
{
  public:
    explicit IconDataUri(std::function<std::vector<std::uint8_t>()> load_logo) : load_(std::move(load_logo))
    {
    }
    const std::string& get();

  private:
    std::function<std::vector<std::uint8_t>()> load_;
    std::once_flag once_;
    std::string uri_;
};

} // namespace qm::mcp
