#pragma once
// A value that may be null (Matter's "nullable" quality). Kept apart from std::optional: a
// nullable field that is absent and one that is present with null are different things.
#include <optional>
#include <utility>

namespace chip {
namespace app {
namespace DataModel {

struct NullNullable {};
constexpr NullNullable NullNullable{};  // NOLINT: the SDK's spelling, DataModel::NullNullable

template <typename T>
class Nullable {
 public:
  constexpr Nullable() = default;
  constexpr Nullable(const struct NullNullable&) {}
  constexpr explicit Nullable(const T& value) : mValue(value) {}

  constexpr bool IsNull() const { return !mValue.has_value(); }
  void SetNull() { mValue.reset(); }
  T& SetNonNull(const T& value) { return mValue.emplace(value); }
  T& SetNonNull() { return mValue.emplace(); }
  // Only for a value that is not null.
  constexpr const T& Value() const { return *mValue; }
  T& Value() { return *mValue; }

  constexpr bool operator==(const Nullable& other) const { return mValue == other.mValue; }
  constexpr bool operator!=(const Nullable& other) const { return mValue != other.mValue; }

 private:
  std::optional<T> mValue;
};

template <typename T>
constexpr Nullable<T> MakeNullable(const T& value) {
  return Nullable<T>(value);
}

}  // namespace DataModel
}  // namespace app
}  // namespace chip
