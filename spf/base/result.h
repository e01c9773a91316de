#pragma once

// Result<T, E>: either a value or an error, never both. Spelled like std::expected so that it can
// be replaced by it under C++23 with one using-declaration.
//
// Part of the installed face (every operation returns one). spf/base/ is the bottom layer: both
// spf/ and spf/dns/ include it, and it includes neither.

#include <type_traits>
#include <utility>
#include <variant>

namespace spf {
inline namespace v0 {

// Wraps an error on its way into a Result; the only way to build a failed Result.
template <typename E> struct Failure { E error; };

template <typename E> Failure<std::decay_t<E>> fail(E &&error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename T, typename E> class [[nodiscard]] Result {
public:
  Result(const T &value) : state_(std::in_place_index<0>, value) {}
  Result(T &&value) : state_(std::in_place_index<0>, std::move(value)) {}
  // A failure converts only where its error converts implicitly: a reason into a variant of
  // reasons, say. Not a bare string into a struct of one string (ErrorText), which C++20's
  // parenthesized aggregate initialization would make constructible: the error must be named.
  template <typename F, typename = std::enable_if_t<std::is_convertible_v<F &&, E>>>
  Result(Failure<F> &&failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}
  template <typename F, typename = std::enable_if_t<std::is_convertible_v<const F &, E>>>
  Result(const Failure<F> &failure) : state_(std::in_place_index<1>, failure.error) {}

  // Named as std::expected names it, so that it can take this one's place.
  bool has_value() const { return state_.index() == 0; } // NOLINT(readability-identifier-naming)
  explicit operator bool() const { return has_value(); }

  // The value; on a failure they throw std::bad_variant_access (where std::expected throws
  // std::bad_expected_access), as do error() on a success.
  T &value() & { return std::get<0>(state_); }
  const T &value() const & { return std::get<0>(state_); }
  T &&value() && { return std::get<0>(std::move(state_)); }

  E &error() & { return std::get<1>(state_); }
  const E &error() const & { return std::get<1>(state_); }
  E &&error() && { return std::get<1>(std::move(state_)); }

  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }
  T &&operator*() && { return std::move(*this).value(); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

private:
  std::variant<T, E> state_;
};

// An operation that can fail but gives nothing back returns std::optional<E>: empty when it
// succeeded, the error otherwise. The wire reader's primitives, whose failures carry no reason,
// return std::optional<T> or bool.

} // namespace v0
} // namespace spf
