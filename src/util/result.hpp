// Result<T>: a value or an error text, the one error idiom of the program (GCC 12 has no std::expected).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace qm {

struct Error
{
    std::string message;
    bool operator==(const Error&) const = default;
};

inline Error make_error(std::string message)
{
    return Error{std::move(message)};
}

// The variant's index tells the outcome: 0 is the value, 1 the error. Check has_value() first:
// value() on an error and error() on a value both throw std::bad_variant_access.
template <typename T> class [[nodiscard]] Result
{
  public:
    // Not explicit, so a function can return a plain T or make_error(...) directly.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // Moves the value out of a temporary Result, which lets a move-only T be taken.
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const { return std::get<1>(state_).message; }

  private:
    std::variant<T, Error> state_;
};

template <> class [[nodiscard]] Result<void>
{
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const std::string& error() const { return error_; }

  private:
    std::string error_;
    // Kept apart from the text, so an error with an empty message still counts as a failure.
    bool failed_ = false;
};

} // namespace qm
