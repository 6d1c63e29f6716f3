// Whether this test binary runs under AddressSanitizer, whose shadow memory and quarantine of freed
// blocks make resident sizes say nothing about the code under test.
#pragma once

namespace qm::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Real-time bounds (clock agreement between nodes, beat differences) are the plain build's; under
// AddressSanitizer the runtimes answer later and measure one another less exactly, and the bounds are
// doubled.
inline constexpr double kRealTimeBoundScale = kAddressSanitizer ? 2.0 : 1.0;

} // namespace qm::test
