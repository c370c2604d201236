/*
 * Builds the text of a request or response by appending to one string from top to bottom, so the
 * order of the calls is the order of the output. Both public functions write their own first lines
 * and then share write_headers and write_body. A missing key or a value of another type doesn't
 * stop a dump: it leads to a default, an empty value or a skipped part. Redaction happens while
 * each piece is formatted, before it joins the output.
 */
#include "plugin_manager/wit/http_dump.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "support/secrets.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::plugin_manager::wit::pack_unpack {

using models::DataMap;
using models::DataValue;

namespace {

constexpr std::string_view kRule = "─";
constexpr std::size_t kFrameWidth = 60;
constexpr std::size_t kPreviewBytes = 32;

// Counts characters, not bytes: kRule takes three bytes in UTF-8, so 60 of them make a string of
// 180 bytes.
std::string rule(std::size_t count) {
  std::string line;
  for (std::size_t i = 0; i < count; ++i) line += kRule;
  return line;
}

// "──── Title ───…", 60 characters in all.
std::string frame_line(std::string_view title) {
  // The 6 covers the four leading rule characters and the two spaces. "Request" has 7 characters,
  // which leaves 60 - 6 - 7 = 47 to fill. The title must be ASCII, as size() counts bytes, and at
  // most 54 long, or the unsigned subtraction wraps around.
  return fmt::format("{} {} {}\n", rule(4), title, rule(kFrameWidth - 6 - title.size()));
}

// Gives null both for a missing key and for a value that is no String. The pointer refers into the
// given value, which must outlive it.
const std::string* string_at(const DataValue& value, std::string_view key) {
  const DataValue* entry = value.find(key);
  return entry == nullptr ? nullptr : entry->if_string();
}

// User info and credential query values hidden; text without "://" is read as starting with its
// authority, so "user:pass@host" is covered as well.
std::string without_user_info(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return redact_secrets(url);
  // The added "//" marks the start of an authority for redact_secrets, and substr(2) takes it off
  // again.
  return redact_secrets(fmt::format("//{}", url)).substr(2);
}

void write_headers(const DataValue& message, std::string& out) {
  const DataValue* headers = message.find("headers");
  const DataMap* entries = headers == nullptr ? nullptr : headers->if_map();
  if (entries == nullptr) return;
  // Sorting pointers gives a stable order between dumps without copying names or values.
  std::vector<const DataMap::value_type*> sorted;
  for (const auto& entry : *entries) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  for (const auto* entry : sorted) {
    const std::string* text = entry->second.if_string();
    // A header whose value is no String keeps its line, with nothing after the colon.
    std::string_view shown = text == nullptr ? std::string_view() : std::string_view(*text);
    if (text != nullptr && is_secret_name(entry->first)) shown = kRedactedText;
    out += fmt::format("{}: {}\n", entry->first, shown);
  }
}

std::string byte_preview(const std::vector<std::uint8_t>& bytes) {
  std::string preview;
  // With 40 bytes the first 32 are shown and "..." follows; with exactly 32 nothing is added.
  const std::size_t shown = std::min(bytes.size(), kPreviewBytes);
  for (std::size_t i = 0; i < shown; ++i) preview += fmt::format("{:X}", bytes[i]);
  if (bytes.size() > kPreviewBytes) preview += "...";
  return preview;
}

void write_body(const DataValue& message, std::string& out) {
  const DataValue* body = message.find("body");
  if (body == nullptr) return;
  if (const std::string* text = body->if_string()) {
    out += fmt::format("\n{}\n", *text);
  } else if (const models::Bytes* bytes = body->if_bytes()) {
    const auto& data = bytes->data();
    const std::string_view raw(reinterpret_cast<const char*>(data.data()), data.size());
    // Bytes that form valid UTF-8 are printed like a String body; others give only their count and
    // a short hex preview.
    if (utf8::is_valid(raw)) {
      out += fmt::format("\n{}\n", raw);
    } else {
      out += fmt::format("\n{} Bytes ({})\n", data.size(), byte_preview(data));
    }
  }
}

}  // namespace

std::string dump_http_request(const DataValue& request) {
  std::string out = "\n" + frame_line("Request");
  if (const std::string* base = string_at(request, "base-uri")) out += fmt::format("Host {}\n", without_user_info(*base));
  const std::string* method = string_at(request, "method");
  const std::string* path = string_at(request, "path");
  const std::string request_line =
      fmt::format("{} {}", method ? std::string_view(*method) : "GET", path ? without_user_info(*path) : "/");
  if (request.find("query") != nullptr) {
    const std::string* query = string_at(request, "query");
    // The query is joined to the line before redaction so that its parameters stand behind a "?",
    // as in a URL. A "query" that is present but no String still leaves the bare "?".
    out += redact_secrets(fmt::format("{}?{}", request_line, query ? std::string_view(*query) : "")) + "\n";
  } else {
    out += request_line + "\n";
  }
  write_headers(request, out);
  write_body(request, out);
  return out + rule(kFrameWidth) + "\n";
}

std::string dump_http_response(const DataValue& response) {
  std::string out = "\n" + frame_line("Response");
  const DataValue* status = response.find("status-code");
  // The second spelling is tried only when the first key is absent. to_string then accepts a
  // status of another type than String.
  if (status == nullptr) status = response.find("status_code");
  out += (status == nullptr ? std::string("??") : status->to_string()) + "\n";
  write_headers(response, out);
  write_body(response, out);
  return out + rule(kFrameWidth) + "\n";
}

}  // namespace tamso::plugin_manager::wit::pack_unpack
