// libFuzzer entry for version texts: any text through both version readers and the check of a
// published version. A version that reads must read back equal from its own text, or comparisons
// of stored and published versions would drift.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "release/version_check.h"
#include "semver/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto version = semver::parse_lenient(text)) {
    auto again = semver::parse_lenient(version->to_string());
    if (!again || semver::compare_with_build(*version, *again) != 0) std::abort();
  }
  if (auto spanned = semver::parse_with_span(text); !spanned) {
    if (spanned.error().start > text.size() || spanned.error().length > text.size() - spanned.error().start)
      std::abort();
  }
  const release::CheckSettings settings{.host = "127.0.0.1:1", .ca_file = {}, .os = "linux", .arch = "x86_64"};
  (void)release::report_for_version_text(text, settings);
  return 0;
}
