#include "release/version_check.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "release/release_args.h"
#include "release/styled_text.h"
#include "semver/version.h"
#include "support/text.h"
#include "support/utf8.h"
#include "web/http_client.h"
#include "web/text_decoding.h"

namespace tamso::release {

namespace {

// The only characters a version may have once it is printed inside a shell command.
bool is_safe_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

// The first character outside the safe set (all its UTF-8 bytes), worded as the reader would.
semver::SyntaxError unsafe_character(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), is_safe_char);
  const auto at = static_cast<std::size_t>(first - text.begin());
  const std::size_t end = utf8::next_boundary(text, at);
  return {fmt::format("Unexpected `{}`", text.substr(at, end - at)), at, end - at};
}

std::string failure_line(std::string_view description) {
  return fmt::format("{} failed to retrieve the latest Tamso version: {}\n", red("ERROR:"), description);
}

// The text comes from the network: it is shown with its control characters escaped, and the marks
// beneath it measure the escaped form.
std::string syntax_block(const semver::SyntaxError& error, std::string_view text) {
  const std::size_t start = std::min(error.start, text.size());
  const std::size_t length = std::min(error.length, text.size() - start);
  const std::string before = text::escape_controls(text.substr(0, start));
  const std::string marked = text::escape_controls(text.substr(start, length));
  return fmt::format("{}\n|    {}{}{}\n|    {}{}\n", text::escape_controls(error.message), before, marked,
                     text::escape_controls(text.substr(start + length)), std::string(before.size(), '~'),
                     std::string(marked.size(), '^'));
}

std::string newer_release_block(std::string_view version, const CheckSettings& settings) {
  const std::string archive = fmt::format("{}-{}.tgz", settings.os, settings.arch);
  const std::string url = fmt::format("https://{}/tamso/{}/{}", settings.host, version, archive);
  const std::string curl = fmt::format("  curl {} | tar xz", url);
  const std::string wget = fmt::format("  wget {} && tar xzf {}", url, archive);
  return fmt::format(
      "A newer version is available ({})\n\n"
      "You can download and install the new version using:\n\n"
      "{}\n\n   OR   \n\n{}\n",
      yellow(version), bold(curl), bold(wget));
}

}  // namespace

std::string_view release_download_host() { return TAMSO_RELEASE_DOWNLOAD_HOST; }

std::string download_os_name() {
  utsname names{};
  if (::uname(&names) == 0) {
    const std::string_view system = names.sysname;
    if (system == "Darwin") return "macos";
    if (system.starts_with("Windows") || system.starts_with("MINGW") || system.starts_with("CYGWIN")) return "windows";
  }
  return "linux";
}

std::string_view build_arch_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

constexpr std::size_t kVersionFileLimit = 64 * 1024;

std::string version_file_url(std::string_view host) { return fmt::format("https://{}/tamso/version.txt", host); }

std::expected<std::string, std::string> fetch_latest_version(const std::string& url,
                                                             const std::optional<std::string>& ca_file) {
  web::ClientOptions options;
  options.timeout = std::chrono::seconds(30);
  options.ca_file = ca_file;
  auto client = web::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(client.error().message());
  auto parsed = web::Url::parse(url);
  if (!parsed) return std::unexpected(fmt::format("builder error for url ({})", url));
  web::Request request;
  request.url = std::move(*parsed);
  // A version text is a few bytes; an answer that does not end must not fill the memory.
  request.body_limit = kVersionFileLimit;
  auto response = client->send(request);
  // A body error keeps its cause: it says the answer passed the limit.
  if (!response && response.error().kind() == web::HttpError::Kind::Body) {
    return std::unexpected(response.error().error().full());
  }
  if (!response) return std::unexpected(response.error().message());
  if (auto status = response->error_for_status(); !status) return std::unexpected(status.error().message());
  return web::decode_body_text(response->body, response->header("content-type"));
}

CheckReport report_for_version_text(std::string_view body, const CheckSettings& settings) {
  const std::string_view text = text::trim_unicode(body);
  auto published = semver::parse_with_span(text);
  if (!published) return {failure_line(syntax_block(published.error(), text)), 1};
  // The reader accepts only safe characters today; the check keeps the shell lines safe should it widen.
  if (!std::all_of(text.begin(), text.end(), is_safe_char)) {
    return {failure_line(syntax_block(unsafe_character(text), text)), 1};
  }
  const auto release = semver::parse_with_span(kReleaseVersion);
  if (semver::compare_with_build(*published, *release) > 0) return {newer_release_block(text, settings), 0};
  return {fmt::format("You already have the latest version ({})\n", yellow(kReleaseVersion)), 1};
}

// The description can quote what the server answered.
CheckReport report_for_fetch_failure(std::string_view description) {
  return {failure_line(text::escape_controls(description)), 1};
}

}  // namespace tamso::release
