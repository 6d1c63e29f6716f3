// A suite against the scripted test node: one test PKI for the service's domain, made before the suite's
// first test and shared by its tests.
#pragma once

#include "sharing/node/node_process.hpp"
#include "sharing/sharing_domain.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qm::test {

class NodeSuite : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        pki_ = new std::optional<TestPki>(TestPki::make(std::string(sharing::kSharingDomain)));
    }
    static void TearDownTestSuite()
    {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pki_->has_value()) << "make-test-pki failed"; }

    static inline std::optional<TestPki>* pki_ = nullptr;
};

} // namespace qm::test
