#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace mirval {

// The one error type. `message` is the text a page or the service sees; `os_code` is the errno
// when an OS call failed (0 otherwise).
struct Error {
  std::string message;
  int os_code = 0;

  Error() = default;
  Error(std::string text, int code = 0) : message(std::move(text)), os_code(code) {}
  Error(const char* text) : message(text) {}

  // "<strerror text> (os error N)".
  static Error from_errno(int code);
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
           !std::is_same_v<std::decay_t<U>, Result> && !std::is_same_v<std::decay_t<U>, T>)
      Result(U&& value)
      : m_value(std::in_place_index<0>, T(std::forward<U>(value))) {}

  // A result of another value type whose values convert, such as the two JSON flavours.
  template <typename U>
  requires(!std::is_same_v<U, T> && std::is_constructible_v<T, U&&>) Result(Result<U>&& other)
      : m_value(other ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(*other)))
                      : std::variant<T, Error>(std::in_place_index<1>, std::move(other).error())) {}

  bool has_value() const { return m_value.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& operator*() & { return std::get<0>(m_value); }
  const T& operator*() const& { return std::get<0>(m_value); }
  T&& operator*() && { return std::get<0>(std::move(m_value)); }
  T* operator->() { return &std::get<0>(m_value); }
  const T* operator->() const { return &std::get<0>(m_value); }

  const Error& error() const& { return std::get<1>(m_value); }
  Error&& error() && { return std::get<1>(std::move(m_value)); }

  T release_value() { return std::get<0>(std::move(m_value)); }
  T value_or(T fallback) const& { return has_value() ? std::get<0>(m_value) : std::move(fallback); }

 private:
  std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  bool has_value() const { return !m_error.has_value(); }
  explicit operator bool() const { return has_value(); }
  void operator*() const {}

  const Error& error() const& { return *m_error; }
  Error&& error() && { return std::move(*m_error); }

  void release_value() {}

 private:
  std::optional<Error> m_error;
};

}  // namespace mirval

// Evaluates `expr` (a Result); returns its error from the enclosing function, else yields the
// value.
#define TRY(expr)                                            \
  ({                                                         \
    auto _mirval_try = (expr);                               \
    if (!_mirval_try) return std::move(_mirval_try).error(); \
    _mirval_try.release_value();                             \
  })
