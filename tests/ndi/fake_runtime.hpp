// The fake NDI runtime as a test loads it: kept loaded for the test's lifetime, so its records
// outlive the program's own loads and unloads of it.
#pragma once

#include "fake_ndi.hpp"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qm::ndi::test {

// The fake's path, from the test's environment (QM_FAKE_NDI).
inline std::string fake_ndi_path()
{
    const char* path = std::getenv("QM_FAKE_NDI");
    return path != nullptr ? path : "";
}

class FakeRuntime
{
  public:
    FakeRuntime() : handle_(::dlopen(fake_ndi_path().c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ != nullptr) {
            auto* control = reinterpret_cast<FakeNdi* (*)()>(::dlsym(handle_, "fake_ndi_control"));
            fake_ = control != nullptr ? control() : nullptr;
        }
        if (fake_ != nullptr) {
            fake_->reset();
        }
    }
    ~FakeRuntime()
    {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

    bool loaded() const { return fake_ != nullptr; }
    FakeNdi& operator*() { return *fake_; }
    FakeNdi* operator->() { return fake_; }

  private:
    void* handle_;
    FakeNdi* fake_ = nullptr;
};

} // namespace qm::ndi::test
