#pragma once
// A loaded test case document, seen by every reader through one interface.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/data_value.h"
#include "models/operation.h"
#include "models/plugin_dependency.h"
#include "models/source_file.h"

namespace tamso::models {

class V1TestCaseDocument;

/// Global entries by name; iteration order is unspecified.
using GlobalMap = std::unordered_map<std::string, GlobalData>;
/// Operations by key, in byte order of the keys (a key that is a prefix of another first).
using OperationMap = std::map<std::string, Operation>;

/// A parsed test case document. Never changed after parsing: every accessor returns a copy.
class TestCaseDocument {
 public:
  virtual ~TestCaseDocument() = default;

  /// The diagnostic form: the record and field names; secrets are replaced by a placeholder.
  virtual std::string to_debug_string() const = 0;
  /// A deep copy as a concrete document.
  virtual V1TestCaseDocument clone() const = 0;
  virtual std::optional<std::string> title() const = 0;
  virtual std::vector<SourceFile> sources() const = 0;
  virtual std::vector<PluginDependency> plugins() const = 0;
  /// Every operation, in the byte order of their keys.
  virtual std::vector<Operation> operations() const = 0;
  virtual std::optional<GlobalMap> global() const = 0;
  /// The document as a data value (the form given with "testcase:loaded"); a failure comes back as
  /// a value of kind Error, never as a partial map.
  virtual DataValue to_data_value() const = 0;
  /// A deep copy owned by the caller.
  virtual std::unique_ptr<TestCaseDocument> clone_box() const = 0;
};

/// Format version 1 of the test case file.
class V1TestCaseDocument final : public TestCaseDocument {
 public:
  V1TestCaseDocument(std::string tamso_testcase_file, std::optional<std::string> title, std::vector<SourceFile> sources,
                     std::optional<GlobalMap> global, OperationMap operations, std::vector<PluginDependency> plugins);

  /// The header value exactly as written, such as "v1" or "v1.2".
  const std::string& tamso_testcase_file() const { return tamso_testcase_file_; }
  /// The operations without copying them.
  const OperationMap& operation_map() const { return operations_; }

  std::string to_debug_string() const override;
  V1TestCaseDocument clone() const override { return *this; }
  std::optional<std::string> title() const override { return title_; }
  std::vector<SourceFile> sources() const override { return sources_; }
  std::vector<PluginDependency> plugins() const override { return plugins_; }
  std::vector<Operation> operations() const override;
  std::optional<GlobalMap> global() const override { return global_; }
  DataValue to_data_value() const override;
  std::unique_ptr<TestCaseDocument> clone_box() const override { return std::make_unique<V1TestCaseDocument>(*this); }

  /// Field by field, spans included.
  bool operator==(const V1TestCaseDocument& other) const;

 private:
  std::string tamso_testcase_file_;
  std::optional<std::string> title_;
  std::vector<SourceFile> sources_;
  std::optional<GlobalMap> global_;
  OperationMap operations_;
  std::vector<PluginDependency> plugins_;
};

}  // namespace tamso::models
