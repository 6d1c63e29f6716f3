// Result type of the MessagePack codec: a value or the text of what went wrong.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qm::msgpack {

// Carries either a value or an error text out of a call. The general template keeps both in one
// variant whose index 0 means success, so callers test has_value() before they read value() or
// error(). The implicit constructors let a function return a plain value or an Error directly.
struct Error
{
    std::string text;
};

template <class T> class [[nodiscard]] Result
{
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // Throws std::bad_variant_access when an error is held.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { return std::get<1>(state_); }
    Error&& error() && { return std::get<1>(std::move(state_)); }

  private:
    std::variant<T, Error> state_;
};

// Success has no value to carry, so an empty optional stands for it and `return {};` reports
// success.
template <> class [[nodiscard]] Result<void>
{
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool has_value() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    // Requires a failed result: dereferencing an empty optional is undefined.
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

  private:
    std::optional<Error> error_;
};

using Status = Result<void>;

} // namespace qm::msgpack
