// libFuzzer entry: any bytes through the YAML reader and the test case parser, then every view of
// a parsed document. Built by fuzz/build.sh, never by the normal build.

#include <cstddef>
#include <cstdint>
#include <string>

#include "models/testcases/test_case_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso;
  const diagnostics::DiagnosticSource source("fuzz.yaml", std::string(reinterpret_cast<const char*>(data), size));
  auto document = models::testcases::load_test_case(source);
  if (!document) return 0;
  (void)(*document)->to_data_value();
  (void)(*document)->to_debug_string();
  for (const auto& operation : (*document)->operations()) (void)operation.to_data_value();
  return 0;
}
