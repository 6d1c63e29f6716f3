// A frame target in memory for the NDI tests that need no GL: each row starts with its own number, so
// that a frame's rows can be told apart.
#pragma once

#include "ndi/ndi_output_loop.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qm::ndi::test {

struct MemoryTargetLog
{
    std::atomic<int> pictures_made{0};
    std::atomic<int> releases{0};
    std::atomic<int> renders{0};
    std::atomic<bool> fail_next{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
};

class MemoryTarget final : public NdiFrameTarget
{
  public:
    explicit MemoryTarget(std::shared_ptr<MemoryTargetLog> log) : log_(std::move(log)) {}

    void resize(int width, int height) override
    {
        if (width == log_->width && height == log_->height) {
            return;
        }
        log_->width = width;
        log_->height = height;
        ++log_->pictures_made;
        pixels_.assign(static_cast<std::size_t>(width) * height * 4, 0);
        for (int y = 0; y < height; ++y) {
            pixels_[static_cast<std::size_t>(y) * width * 4] = static_cast<std::uint8_t>(y);
        }
    }
    void release() override
    {
        ++log_->releases;
        log_->width = 0;
        log_->height = 0;
        pixels_ = {};
    }
    std::span<std::uint8_t> render(const NdiRenderer&) override
    {
        if (log_->fail_next.exchange(false)) {
            throw std::runtime_error("a GL error in the test");
        }
        ++log_->renders;
        return pixels_;
    }

  private:
    std::shared_ptr<MemoryTargetLog> log_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace qm::ndi::test
