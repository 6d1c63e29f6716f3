// A UI whose event loop is where the user presses Apply: a changed setting, then the restart.
#pragma once

#include "app/app_test_support.hpp"
#include "app/program.hpp"

#include <functional>
#include <memory>
#include <utility>

namespace qm::services::test {

class ApplyingUi final : public app::Ui
{
  public:
    // `journal` (when given) records "apply" before the restart.
    ApplyingUi(std::function<void(Settings&)> change, std::shared_ptr<app::test::Journal> journal)
        : change_(std::move(change)), journal_(std::move(journal))
    {
    }
    Result<void> create_backend() override { return {}; }
    Result<void> create_windows(app::ProgramParts& parts, const Environment&) override
    {
        parts_ = &parts;
        return {};
    }
    void run_event_loop() override
    {
        {
            std::lock_guard lock(parts_->settings->mutex);
            change_(parts_->settings->record);
        }
        if (journal_) {
            journal_->add("apply");
        }
        parts_->apply_settings();
    }

  private:
    std::function<void(Settings&)> change_;
    std::shared_ptr<app::test::Journal> journal_;
    app::ProgramParts* parts_ = nullptr;
};

} // namespace qm::services::test
