#pragma once
// What the verification engine loaded for a run: each test case file, and each source file loaded
// for a test case. The engine fills these records; the results, the bundle and the run helpers read them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "models/test_case_document.h"

namespace tamso::verifier {

/// One test case file of a run, in load order.
struct LoadedTestCase {
  std::filesystem::path path;  ///< as given on the command line, not made absolute
  std::string text;            ///< the file's contents exactly as read
  /// The parsed document; shared because it never changes after parsing.
  std::shared_ptr<const models::TestCaseDocument> document;
};

/// The kind of a source file loaded for a test case.
enum class LoadedFileKind : std::uint8_t { OperationFile, DataSetFile, LuaScript, Other };

/// One source file loaded for a test case, in load order.
struct LoadedFile {
  LoadedFileKind kind = LoadedFileKind::Other;
  std::string namespace_;                           ///< the name under which the test case refers to the source
  std::string description;                          ///< the loader's type description; "Lua Script" for a Lua script
  std::optional<std::filesystem::path> local_path;  ///< for files read from disk
  std::optional<std::string> url;                   ///< for files fetched from a URL
};

}  // namespace tamso::verifier
