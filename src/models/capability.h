#pragma once
// The kinds of work a plug-in capability (or the program itself) offers, who provides it, and the
// classes of HTTP status codes.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::models {

/// Eight named kinds with fixed codes 1..8, and other(n) for every other code.
class CapabilityKind {
 public:
  enum class Case : std::uint16_t {
    TestCaseFile = 1,
    OperationFile,
    DatasetFile,
    DataValues,
    TestLifecycle,
    DataValidator,
    NetworkTransport,
    DataFormat,
    Other,
  };

  static CapabilityKind test_case_file() { return CapabilityKind(Case::TestCaseFile, 0); }
  static CapabilityKind operation_file() { return CapabilityKind(Case::OperationFile, 0); }
  static CapabilityKind dataset_file() { return CapabilityKind(Case::DatasetFile, 0); }
  static CapabilityKind data_values() { return CapabilityKind(Case::DataValues, 0); }
  static CapabilityKind test_lifecycle() { return CapabilityKind(Case::TestLifecycle, 0); }
  static CapabilityKind data_validator() { return CapabilityKind(Case::DataValidator, 0); }
  static CapabilityKind network_transport() { return CapabilityKind(Case::NetworkTransport, 0); }
  static CapabilityKind data_format() { return CapabilityKind(Case::DataFormat, 0); }
  static CapabilityKind other(std::uint16_t code) { return CapabilityKind(Case::Other, code); }

  /// The case whose text form equals `name` exactly; any other text gives other(9).
  static CapabilityKind from_name(std::string_view name);
  /// Codes 1..8 give their named cases; every other code gives other(code).
  static CapabilityKind from_code(std::uint16_t code);

  Case kind_case() const { return case_; }
  /// The payload of other; 0 for the named cases.
  std::uint16_t other_code() const { return case_ == Case::Other ? code_ : 0; }

  bool matches_code(std::uint16_t code) const { return *this == from_code(code); }
  bool is_file_kind() const {
    return case_ == Case::TestCaseFile || case_ == Case::OperationFile || case_ == Case::DatasetFile;
  }
  /// "test-case-file", ..., "data-format", or "other(n)".
  std::string name() const;

  bool operator==(const CapabilityKind& other) const {
    return case_ == other.case_ && (case_ != Case::Other || code_ == other.code_);
  }

 private:
  CapabilityKind(Case c, std::uint16_t code) : case_(c), code_(code) {}
  Case case_;
  std::uint16_t code_;
};

/// Who provides a capability: the program itself or a named plug-in.
class CapabilityProvider {
 public:
  static CapabilityProvider core() { return CapabilityProvider(""); }
  static CapabilityProvider plugin(std::string name) { return CapabilityProvider(std::move(name), true); }
  bool is_core() const { return !is_plugin_; }
  const std::string& plugin_name() const { return name_; }
  /// "Core" or "Plugin(NAME)".
  std::string to_string() const;
  bool operator==(const CapabilityProvider&) const = default;

 private:
  explicit CapabilityProvider(std::string name, bool is_plugin = false)
      : name_(std::move(name)), is_plugin_(is_plugin) {}
  std::string name_;
  bool is_plugin_;
};

/// The five classes of HTTP status codes, with the code they were made from.
class HttpStatusClass {
 public:
  enum class Class : std::uint8_t { Information, Success, Redirect, ClientError, ServerError };

  /// Fails with "Invalid http status code {code}" outside 100..599.
  static Result<HttpStatusClass> from_code(std::uint16_t code);

  Class status_class() const { return class_; }
  std::uint16_t code() const { return code_; }
  bool is_error() const { return class_ == Class::ClientError || class_ == Class::ServerError; }
  /// "Information (100)", "Success (204)", ..., "Server Error (503)".
  std::string to_string() const;

 private:
  HttpStatusClass(Class c, std::uint16_t code) : class_(c), code_(code) {}
  Class class_;
  std::uint16_t code_;
};

}  // namespace tamso::models
