#pragma once
// Early return for Result values, so that fallible code reads top to bottom.

#include <expected>
#include <utility>

#include "support/error.h"

/// Evaluates `expr` (a Result); on failure returns its error from the enclosing function,
/// otherwise yields the value (nothing for Result<void>).
#define TRY(expr)                                                        \
  ({                                                                     \
    auto&& tamso_try_result_ = (expr);                                   \
    if (!tamso_try_result_) [[unlikely]]                                 \
      return std::unexpected(std::move(tamso_try_result_).error());      \
    std::move(tamso_try_result_).value();                                \
  })

/// Like TRY, wrapping a failure beneath a new message built from fmt-style arguments.
#define TRY_CONTEXT(expr, ...)                                                          \
  ({                                                                                    \
    auto&& tamso_try_result_ = (expr);                                                  \
    if (!tamso_try_result_) [[unlikely]]                                                \
      return std::unexpected(                                                           \
          std::move(tamso_try_result_).error().context(fmt::format(__VA_ARGS__)));      \
    std::move(tamso_try_result_).value();                                               \
  })
