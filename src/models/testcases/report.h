#pragma once
// Source-labelled reports over a test case file, rendered as the text of an error.

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/source.h"
#include "models/source_span.h"

namespace tamso::models::testcases {

using diagnostics::DiagnosticSource;

/// A rendered report whose label text is the message itself.
std::string render_report(std::string_view message, SourceSpan span, const DiagnosticSource& source,
                          std::optional<std::string_view> help = std::nullopt);

/// A rendered report with a label text of its own.
std::string render_labelled_report(std::string_view message, std::string_view label, SourceSpan span,
                                   const DiagnosticSource& source, std::optional<std::string_view> help = std::nullopt);

}  // namespace tamso::models::testcases
