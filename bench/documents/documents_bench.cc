// Reading and parsing a large test case file: the YAML reader, then the v1 parser.

#include <benchmark/benchmark.h>
#include <libfyaml.h>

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

// The floor under the reader: libfyaml's events alone, nothing built from them.
void BM_LibfyamlEvents(benchmark::State& state) {
  const std::string& text = ten_thousand();
  for (auto _ : state) {
    fy_parse_cfg config{};
    config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2);
    fy_parser* parser = fy_parser_create(&config);
    fy_parser_set_string(parser, text.data(), text.size());
    std::size_t events = 0;
    while (fy_event* event = fy_parser_parse(parser)) {
      ++events;
      fy_parser_event_free(parser, event);
    }
    fy_parser_destroy(parser);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LibfyamlEvents)->Unit(benchmark::kMillisecond);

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
