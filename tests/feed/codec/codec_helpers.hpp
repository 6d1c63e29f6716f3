// Helpers shared by the feed codec tests: the byte builders and the bytes of an encoder's result.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "msgpack/test_bytes.hpp"
#include "util/result.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace qm::feed {

using test::Buffer;
using test::hex;
using test::Mp;
using test::to_hex;

// The encoded bytes; a failed encode fails the test with its error and gives no bytes.
inline Buffer ok(Result<Bytes> r)
{
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(*r) : Buffer{};
}

} // namespace qm::feed
