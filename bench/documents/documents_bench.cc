// Reading and parsing a large test case file: the YAML reader, then the v1 parser.

#include <benchmark/benchmark.h>

#include <string>

#include "models/testcases/test_case_file.h"
#include "yaml/reader.h"

namespace {

using namespace tamso;

// A test case file with `count` operations, each with tags, parameters and expectations.
std::string generated_file(int count) {
  std::string text =
      "tamso-testcase-file: v1\ntitle: Generated\nsources:\n  - name: api\n    path: openapi.yaml\n"
      "global:\n  common:\n    apply: true\n    parameters:\n      headers: {X-Trace: on}\noperations:\n";
  for (int i = 0; i < count; ++i) {
    text += fmt::format(
        "  op-{0:05}:\n"
        "    target: GET /items/{{id}}\n"
        "    description: Fetch item {0}\n"
        "    tags: [items, read]\n"
        "    sequence: {0}\n"
        "    parameters:\n"
        "      id: {0}\n"
        "      query: {{limit: 10, filter: \"name eq 'x'\"}}\n"
        "    expected:\n"
        "      response:\n"
        "        status: 200\n"
        "        body: {{id: {0}, price: 1.5, ok: true}}\n",
        i);
  }
  return text + "plugins:\n  - name: oas\n";
}

const std::string& ten_thousand() {
  static const std::string text = generated_file(10000);
  return text;
}

void BM_ReadYaml(benchmark::State& state) {
  ten_thousand();  // generated outside the timed loop
  for (auto _ : state) benchmark::DoNotOptimize(yaml::read_documents(ten_thousand()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ten_thousand().size()));
}
BENCHMARK(BM_ReadYaml)->Unit(benchmark::kMillisecond);

// What the verifier does per file: build the source once, read, parse.
void BM_LoadTestCase(benchmark::State& state) {
  ten_thousand();
  for (auto _ : state) {
    const diagnostics::DiagnosticSource source("generated.yaml", ten_thousand());
    auto document = models::testcases::load_test_case(source);
    if (!document) state.SkipWithError(document.error().full().c_str());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ten_thousand().size()));
}
BENCHMARK(BM_LoadTestCase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
