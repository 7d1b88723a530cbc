// Errors as values: Result<T> carries either a value or the message the driver prints.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace driftbox {

/// The text printed after "error: " when a run fails.
struct Error {
  std::string message;
};

/// Holds a T or an Error, shaped like std::expected.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }
  Error&& take_error() { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;

inline Status ok() { return Status(std::monostate{}); }

/// "No such file or directory (os error 2)": the system's description, then the number.
std::string os_error_text(int error_number);

/// Writes the diagnostic and a newline to standard error and exits with status 101.
[[noreturn]] void die(std::string_view diagnostic);

}  // namespace driftbox
