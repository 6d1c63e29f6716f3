// A GoogleTest suite that shares one UiEngine (and the binary's one QGuiApplication).
#pragma once

#include "support/gui_app.hpp"
#include "ui/ui_engine.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

// A fixture whose suite shares one UiEngine, made before its first test and dropped after its last.
// A suite that needs more set-up calls these from its own SetUpTestSuite and TearDownTestSuite.
class UiEngineSuite : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        gui_app();
        auto created = ui::UiEngine::create();
        ASSERT_TRUE(created) << created.error();
        engine_ = std::move(created.value());
    }
    static void TearDownTestSuite() { engine_.reset(); }

    static ui::UiEngine& engine() { return *engine_; }

  private:
    inline static std::unique_ptr<ui::UiEngine> engine_;
};

} // namespace qm::test
