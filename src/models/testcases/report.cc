/*
 * Passes a message, a label and a character range on to the diagnostics renderer and returns the
 * finished text. The short form uses the message as its own label. Texts are copied into the
 * report as owned strings, and absent help stays absent.
 */
#include "models/testcases/report.h"

#include "diagnostics/report.h"

namespace tamso::models::testcases {

std::string render_report(std::string_view message, SourceSpan span, const DiagnosticSource& source,
                          std::optional<std::string_view> help) {
  return render_labelled_report(message, message, span, source, help);
}

std::string render_labelled_report(std::string_view message, std::string_view label, SourceSpan span,
                                   const DiagnosticSource& source, std::optional<std::string_view> help) {
  diagnostics::Report report{std::string(message), diagnostics::Label{span.start, span.end, std::string(label)},
                             help ? std::optional<std::string>(*help) : std::nullopt};
  return diagnostics::render(report, source);
}

}  // namespace tamso::models::testcases
