// A value or the reason there is none, for operations that fail on outside conditions (a bad
// connect string, a refused connection) and must say why.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>

namespace talovar::host {

template <typename T>
class Result {
 public:
  // Implicit, so that `return value;` works.
  template <typename U>
  requires std::convertible_to<U, T> Result(U&& value) : value_(std::forward<U>(value)) {}
  static Result failure(std::string error) { return Result(std::move(error), 0); }

  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Empty when there is a value.
  const std::string& error() const { return error_; }

 private:
  Result(std::string error, int) : error_(std::move(error)) {}

  std::optional<T> value_;
  std::string error_;
};

}  // namespace talovar::host
