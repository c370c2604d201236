#pragma once
// What the wizard's review screen hands the test case generator besides the endpoint.

#include <cstdint>
#include <optional>
#include <string>

namespace tamso::init {

/// A parameter value entered for the chosen endpoint.
struct ParamValue {
  std::string name;
  std::string location;                ///< "path", "query", "header" or "cookie"
  std::string value;                   ///< as entered
  std::optional<std::string> example;  ///< the example the input was filled with
  bool operator==(const ParamValue&) const = default;
};

/// What a credential input holds.
enum class CredentialKind : std::uint8_t {
  BearerToken = 0,
  BasicUsername = 1,
  BasicPassword = 2,
  SchemeValue = 3,  ///< name is the HTTP scheme
  HeaderValue = 4,  ///< name is the header
  QueryValue = 5,   ///< name is the query parameter
};

/// A credential entered for one security scheme.
struct CredentialValue {
  CredentialKind kind = CredentialKind::BearerToken;
  std::string name;
  std::string scheme_name;
  std::string label;
  std::string value;
  bool operator==(const CredentialValue&) const = default;
};

/// A plug-in enabled in the wizard.
struct EnabledPlugin {
  std::string name;
  std::optional<std::string> version;
  bool operator==(const EnabledPlugin&) const = default;
};

}  // namespace tamso::init
