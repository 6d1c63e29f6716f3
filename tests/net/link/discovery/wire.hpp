// Link payload entries and datagrams written out byte by byte from the protocol's tables, independently
// of the encoder under test.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qm::link::test {

class Wire
{
  public:
    Wire& text(std::string_view s)
    {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Wire& u8(std::uint8_t v)
    {
        bytes_.push_back(v);
        return *this;
    }
    Wire& u16(std::uint16_t v)
    {
        return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v));
    }
    Wire& u32(std::uint32_t v)
    {
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
    }
    Wire& i64(std::int64_t v)
    {
        const auto bits = static_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(bits >> 32)).u32(static_cast<std::uint32_t>(bits));
    }
    Wire& fill(std::size_t count, std::uint8_t v = 0)
    {
        bytes_.insert(bytes_.end(), count, v);
        return *this;
    }
    // An entry header: the key's four characters and the size field.
    Wire& entry(std::string_view key, std::uint32_t size) { return text(key).u32(size); }
    Wire& append(const std::vector<std::uint8_t>& more)
    {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    operator std::vector<std::uint8_t>() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace qm::link::test
