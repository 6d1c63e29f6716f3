// The interface scan over the seam: which addresses count, their order and duplicates, and the two ways
// a scan fails.
#include "net/link/discovery/interfaces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using boost::asio::ip::make_address_v4;
using qm::io::FixedInterfaces;
using qm::io::NetInterface;
using qm::link::Ipv4Interface;
using qm::link::scan_ipv4_interfaces;

namespace {

// Sets only the three fields the scan tests vary; the others keep their defaults. Unparsable
// address text makes make_address_v4 throw.
NetInterface entry(const char* name, const char* address, unsigned index)
{
    NetInterface e;
    e.name = name;
    e.address = make_address_v4(address);
    e.index = index;
    return e;
}

// The arguments follow the field order of Ipv4Interface, address, index, name, whereas entry()
// takes name, address, index.
Ipv4Interface usable(const char* address, std::uint32_t index, const char* name)
{
    return Ipv4Interface{make_address_v4(address), index, name};
}

class FailingList final : public qm::io::InterfaceSource
{
  public:
    // Empty and without an error, so a scan that used this method instead of read_interfaces()
    // would wrongly succeed with no interfaces.
    std::vector<NetInterface> ipv4_interfaces() const override { return {}; }
    qm::io::InterfaceListing read_interfaces() const override
    {
        qm::io::InterfaceListing listing;
        listing.failure = qm::io::InterfaceListFailure{"getifaddrs", -1};
        return listing;
    }
};

// A list whose link-layer entry carries a name the IPv4 entries do not.
class ListWithOtherNames final : public qm::io::InterfaceSource
{
  public:
    // The only IPv4 entry is valid, which leaves the third name in read_interfaces() as the sole
    // reason for the scan to fail.
    std::vector<NetInterface> ipv4_interfaces() const override { return {entry("eth0", "10.0.0.2", 2)}; }
    qm::io::InterfaceListing read_interfaces() const override
    {
        qm::io::InterfaceListing listing;
        listing.ipv4 = ipv4_interfaces();
        // The third name is split after \xff because a hex escape swallows every hex digit that
        // follows, and the next letter, a, is one.
        listing.names = {"lo", "eth0",
                         "w\xff"
                         "an"};
        return listing;
    }
};

} // namespace

TEST(InterfaceScan, KeepsUsableAddressesSortedWithoutDuplicates)
{
    // Of these 15 entries seven are dropped: two in 127/8, the zero address, the broadcast
    // address, both ends of the multicast range and the one with index 0. The exact repeat of eth0
    // is merged, which leaves seven.
    const FixedInterfaces list({
        entry("eth1", "192.168.1.20", 3),
        entry("lo", "127.0.0.1", 1),
        entry("lo", "127.5.6.7", 1),
        entry("eth0", "192.168.1.5", 2),
        entry("ll", "169.254.10.1", 7),
        entry("any", "0.0.0.0", 2),
        entry("bcast", "255.255.255.255", 2),
        entry("mc-low", "224.0.0.1", 2),
        entry("mc-high", "239.255.255.255", 2),
        entry("above-mc", "240.0.0.1", 2),
        entry("noindex", "10.9.9.9", 0),
        entry("eth0", "192.168.1.5", 2),  // listed twice by the system
        entry("eth0b", "192.168.1.5", 2), // same address and index, another name: kept
        entry("eth9", "192.168.1.5", 1),  // same address, lower index: sorts first
        entry("wan", "10.0.0.2", 4),
    });
    const auto scanned = scan_ipv4_interfaces(list);
    ASSERT_TRUE(scanned) << scanned.error();
    const std::vector<Ipv4Interface> expected{
        usable("10.0.0.2", 4, "wan"),       usable("169.254.10.1", 7, "ll"),
        usable("192.168.1.5", 1, "eth9"),   usable("192.168.1.5", 2, "eth0"),
        usable("192.168.1.5", 2, "eth0b"),  usable("192.168.1.20", 3, "eth1"),
        usable("240.0.0.1", 2, "above-mc"),
    };
    EXPECT_EQ(*scanned, expected);
}

TEST(InterfaceScan, LoopbackOnlyGivesAnEmptyList)
{
    const auto scanned = scan_ipv4_interfaces(FixedInterfaces({entry("lo", "127.0.0.1", 1)}));
    // Finding nothing usable is a success with an empty list, distinct from a list that could not
    // be read.
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(scanned->empty());
}

TEST(InterfaceScan, FailuresCarryTheirTexts)
{
    const auto failed = scan_ipv4_interfaces(FailingList());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to execute `getifaddrs`. Received error code `-1`");

    // One bad name fails the whole scan, although the first entry is fine. The byte \xc3 at index
    // 1 opens a two-byte character and the name ends there, hence "incomplete" rather than
    // "invalid".
    const auto bad_ipv4 =
        scan_ipv4_interfaces(FixedInterfaces({entry("ok", "10.0.0.1", 2), entry("e\xc3", "10.0.0.2", 3)}));
    ASSERT_FALSE(bad_ipv4);
    EXPECT_EQ(bad_ipv4.error(),
              "Failed to parse bytes into UTF-8 characters. `incomplete utf-8 byte sequence from index 1`");

    // A name of another family's entry fails the scan as well.
    const auto bad_other = scan_ipv4_interfaces(ListWithOtherNames());
    ASSERT_FALSE(bad_other);
    // \xff cannot start any UTF-8 sequence, so exactly one byte is invalid, at index 1 after the
    // w.
    EXPECT_EQ(
        bad_other.error(),
        "Failed to parse bytes into UTF-8 characters. `invalid utf-8 sequence of 1 bytes from index 1`");
}

TEST(InterfaceScan, Utf8ErrorsNameTheFirstBadSequence)
{
    struct Case
    {
        std::string bytes;
        const char* error; // nullptr: valid
    };
    // The reported length covers the bytes that were still a possible start of a character. In
    // "ab\xe2\x82x" two bytes fit before the x breaks the sequence, giving 2 bytes from index 2;
    // after \xe0 the byte \x80 is already out of range, so only the lead counts. Input that ends
    // inside a so far valid character is "incomplete".
    const Case cases[] = {
        {"eth0", nullptr},
        {"w\xc3\xa4n", nullptr},       // ä
        {"\xe2\x82\xac", nullptr},     // €
        {"\xf0\x9f\x8e\xb5", nullptr}, // a four-byte character
        {"a\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},     // overlong lead
        {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // overlong three-byte
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // surrogate
        {"ab\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"\xf0\x9f\x8e!", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // above U+10FFFF
        {"ok\xf0\x9f", "incomplete utf-8 byte sequence from index 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto error = qm::link::utf8_error(c.bytes);
        if (c.error == nullptr) {
            // Dereferencing is fine in the message: it is evaluated only when the check failed,
            // and then the optional holds a text.
            EXPECT_FALSE(error) << *error;
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, c.error);
        }
    }
}

TEST(InterfaceScan, DebugFormQuotesTheName)
{
    EXPECT_EQ(qm::link::debug_string(usable("10.0.0.2", 3, "eth0")),
              "Ipv4Interface { addr: 10.0.0.2, index: 3, name: \"eth0\" }");
    // The name holds a quote, a backslash and a tab. Each comes out as a two-character escape, so
    // the result stays on one line.
    EXPECT_EQ(qm::link::debug_string(usable("10.0.0.2", 3, "a\"b\\c\td")),
              "Ipv4Interface { addr: 10.0.0.2, index: 3, name: \"a\\\"b\\\\c\\td\" }");
}
