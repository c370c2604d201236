#pragma once
// Error values: a message for people plus the chain of causes below it.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tamso {

/// An error value. The outermost message comes first; each cause is what the layer below reported.
/// Copyable so that results can be stored and reported more than once.
class [[nodiscard]] Error {
 public:
  /// A root error with no cause.
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  /// A new error that keeps `cause` (and its own causes) beneath `message`.
  Error(std::string message, Error cause) : chain_(std::move(cause.chain_)) {
    chain_.insert(chain_.begin(), std::move(message));
  }

  /// The outermost message alone.
  const std::string& message() const { return chain_.front(); }

  /// The causes below the message, nearest first (empty for a root error).
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }

  /// Every message from the outermost to the root cause.
  const std::vector<std::string>& chain() const { return chain_; }

  /// The message followed by each cause, joined by ": " (the alternate display).
  std::string full() const;

  /// Wraps this error beneath a new message: the layer above adds what it knows.
  Error context(std::string message) const& { return Error(std::move(message), *this); }
  Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_;
};

/// A value or the error that prevented it. A std::expected in all but one respect: it is
/// [[nodiscard]], so a dropped error fails the build (-Werror=unused-result); libstdc++'s
/// std::expected is not. To drop one on purpose, call ignore_error() with the reason.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  /// From the plain std::expected that the monadic operations and older interfaces return.
  Result(Base other) : Base(std::move(other)) {}

  // Comparisons are std::expected's. These take a Result exactly, so that neither the conversion to
  // the base nor the value comparison (which would take another Result as a value) gets chosen.
  template <typename U>
  friend bool operator==(const Result& a, const Result<U>& b) {
    return static_cast<const Base&>(a) == static_cast<const std::expected<U, Error>&>(b);
  }
  template <typename U>
  friend bool operator==(const Result& a, const U& b) {
    return static_cast<const Base&>(a) == b;
  }
};

/// Builds the failure side of a Result: `return fail("Unknown key '{}'", key);`.
template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}

/// Same as fail(), keeping `cause` beneath the new message.
template <typename... Args>
std::unexpected<Error> fail_with(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...), std::move(cause)));
}

/// Drops an error on purpose; `why` documents the decision at the call site.
inline void ignore_error(const Error&, const char* why) { (void)why; }

/// Drops a result, value and error alike, on purpose: `ignore_error(remove(path), "best effort")`.
template <typename T>
void ignore_error(const Result<T>&, const char* why) { (void)why; }

}  // namespace tamso

namespace tamso {

/// A fmt formatter for any error type with message() and full(): "{}" writes message(), "{:#}"
/// writes full(). Specialise fmt::formatter<T> by deriving from it.
template <typename T>
struct ErrorFormatter {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    return it;
  }
  auto format(const T& error, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", alternate ? error.full() : error.message());
  }
};

}  // namespace tamso

/// "{}" is the message alone; "{:#}" is the message and every cause joined by ": ".
template <>
struct fmt::formatter<tamso::Error> : tamso::ErrorFormatter<tamso::Error> {};
