/*
 * Converts capability kinds and HTTP status classes between numeric codes and text. Capability
 * names and codes are tied by table position, and unknown ones become an "other" kind instead of
 * an error, whereas a status code outside 100 to 599 fails.
 */
#include "models/capability.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace tamso::models {

namespace {

// The order is part of the contract: the name at index i has code i + 1, so "test-case-file" is 1
// and "data-format" is 8. Moving an entry changes its code.
constexpr std::array<std::string_view, 8> kNames = {
    "test-case-file", "operation-file", "dataset-file",      "data-values",
    "test-lifecycle", "data-validator", "network-transport", "data-format",
};

}  // namespace

CapabilityKind CapabilityKind::from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return from_code(static_cast<std::uint16_t>(i + 1));
  }
  // The unknown name itself is not kept, so different unknown names give the same kind.
  return other(9);
}

CapabilityKind CapabilityKind::from_code(std::uint16_t code) {
  if (code >= 1 && code <= 8) return CapabilityKind(static_cast<Case>(code), 0);
  return other(code);
}

std::string CapabilityKind::name() const {
  if (case_ == Case::Other) return fmt::format("other({})", code_);
  return std::string(kNames[static_cast<std::size_t>(case_) - 1]);
}

std::string CapabilityProvider::to_string() const {
  return is_plugin_ ? fmt::format("Plugin({})", name_) : "Core";
}

Result<HttpStatusClass> HttpStatusClass::from_code(std::uint16_t code) {
  static constexpr std::pair<std::uint16_t, Class> kRanges[] = {
      {199, Class::Information}, {299, Class::Success}, {399, Class::Redirect},
      {499, Class::ClientError}, {599, Class::ServerError}};
  if (code < 100) return fail("Invalid http status code {}", code);
  // The upper bounds ascend, so the first match is the right class: 404 exceeds 199, 299 and 399
  // and stops at 499, a client error.
  for (const auto& [upper, status_class] : kRanges) {
    if (code <= upper) return HttpStatusClass(status_class, code);
  }
  return fail("Invalid http status code {}", code);
}

std::string HttpStatusClass::to_string() const {
  static constexpr std::string_view kLabels[] = {"Information", "Success", "Redirect", "Client Error",
                                                 "Server Error"};
  return fmt::format("{} ({})", kLabels[static_cast<std::size_t>(class_)], code_);
}

}  // namespace tamso::models
