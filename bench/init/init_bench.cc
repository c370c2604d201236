// The init pipeline's reading costs: the working-tree walk, and loading OpenAPI descriptions
// (parse, shape check, operation count, endpoints) against the bare JSON or YAML parse.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "init/endpoint_builder.h"
#include "init/openapi_discovery.h"
#include "init/openapi_document.h"
#include "yaml/reader.h"

namespace {

using namespace tamso;
namespace fs = std::filesystem;

// The LargestCorpus benchmarks read from here, so the example package must be installed under
// tools/node_modules of the source tree.
const fs::path kCorpus = fs::path(TAMSO_SOURCE_DIR) / "tools/node_modules/@readme/oas-examples";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tree of 100,000 files: 100 directories of 1,000, a tenth of them YAML (one in ten of those a
// description), a root .gitignore and one ignored directory.
class Tree {
 public:
  // The random suffix keeps runs apart that share the temporary directory.
  Tree() : root_(fs::temp_directory_path() / fmt::format("tamso-init-bench-{}", std::random_device()())) {
    fs::create_directories(root_);
    std::ofstream(root_ / ".gitignore") << "build/\n*.log\n";
    for (int d = 0; d < 100; ++d) {
      // Directory 7 takes the name that the .gitignore excludes. Each directory holds 1000 / 100 =
      // 10 descriptions, so 99 * 10 = 990 lie outside the ignored one.
      const fs::path dir = root_ / (d == 7 ? std::string("build") : fmt::format("dir{:03}", d));
      fs::create_directories(dir);
      for (int f = 0; f < 1000; ++f) {
        const bool yaml = f % 10 == 0;
        // YAML is tested first: file 30 is a .yaml although it divides by 3, file 9 is a .log and
        // file 1 a .txt. The stream closes at the end of each pass, which writes the file out.
        std::ofstream out(dir / fmt::format("file{:04}.{}", f, yaml ? "yaml" : (f % 3 == 0 ? "log" : "txt")));
        out << (yaml && f % 100 == 0 ? "openapi: 3.0.0\n" : "name: x\n");
      }
    }
  }
  // The object owns the directory on disk. A copy would delete it while the other still used it,
  // so keep a single Tree per root.
  ~Tree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void BM_WalkHundredThousandFiles(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count. The tree is built once, before the timed loop, and removed at normal program
  // exit.
  static const Tree tree;
  std::size_t found = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows the finds of one walk and not their sum.
    found = 0;
    init::scan_openapi_files(tree.root(), [&](const fs::path&) { ++found; });
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_WalkHundredThousandFiles)->Unit(benchmark::kMillisecond);

// A description with `count` operations over count / 5 paths, each with parameters, a body,
// responses and security. With `referenced`, the parameters are `$ref`s to 200 shared ones under
// components, and the path item declares the path parameter, as many real descriptions do.
std::string generated_json(int count, bool referenced) {
  nlohmann::json paths = nlohmann::json::object();
  nlohmann::json shared = nlohmann::json::object();
  const char* methods[] = {"get", "put", "post", "delete", "patch"};
  // These are built in both modes but join the document only when `referenced` is set.
  for (int i = 0; i < 200; ++i) {
    shared[fmt::format("Param{}", i)] = {{"name", fmt::format("p{}", i)}, {"in", "query"}, {"example", i}};
  }
  shared["Limit"] = {{"name", "limit"}, {"in", "query"}, {"schema", {{"type", "integer"}}}};
  for (int i = 0; i < count; ++i) {
    // Five operations in a row share a path and differ in method: i = 7 gives "/items1/{id}" with
    // "post", since 7 / 5 = 1 and 7 % 5 = 2. The doubled braces print as single ones.
    auto& item = paths[fmt::format("/items{}/{{id}}", i / 5)];
    auto& operation = item[methods[i % 5]];
    operation["operationId"] = fmt::format("op{}", i);
    operation["summary"] = fmt::format("Operation {}", i);
    if (referenced) {
      // Written again for each of the five operations of a path, with the same value because i / 5
      // does not change. Adding this key leaves the `operation` reference valid, as nlohmann::json
      // keeps object members in a std::map by default.
      item["parameters"] = {{{"name", "id"}, {"in", "path"}, {"required", true}, {"example", i / 5}}};
      // The references wrap around the 200 shared parameters: operation 203 points to Param3. With
      // 20,000 operations each of them is used 100 times.
      operation["parameters"] = {{{"$ref", "#/components/parameters/Limit"}},
                                 {{"$ref", fmt::format("#/components/parameters/Param{}", i % 200)}}};
    } else {
      operation["parameters"] = {{{"name", "id"}, {"in", "path"}, {"example", i}},
                                 {{"name", "limit"}, {"in", "query"}, {"schema", {{"type", "integer"}}}}};
    }
    operation["requestBody"]["content"]["application/json"]["example"] = {{"name", "x"}, {"tags", {1, 2, 3}}};
    operation["responses"]["200"]["description"] = "OK";
    operation["responses"]["404"]["description"] = "Missing";
    // The outer braces make an array and the inner ones an object, giving [{"bearer": []}].
    operation["security"] = {{{"bearer", nlohmann::json::array()}}};
  }
  nlohmann::json components = {{"securitySchemes", {{"bearer", {{"type", "http"}, {"scheme", "bearer"}}}}}};
  if (referenced) components["parameters"] = shared;
  nlohmann::json root = {{"openapi", "3.0.3"},
                         {"info", {{"title", "Generated"}, {"version", "1"}}},
                         {"paths", paths},
                         {"components", components}};
  return root.dump();
}

// Like the text functions below, this builds its text on the first call and returns the same
// string afterwards.
const std::string& generated() {
  static const std::string text = generated_json(5000, false);
  return text;
}

const std::string& generated_20000() {
  static const std::string text = generated_json(20000, false);
  return text;
}

// The same operation count as generated_20000, so the two differ only in how parameters are
// declared.
const std::string& generated_20000_referenced() {
  static const std::string text = generated_json(20000, true);
  return text;
}

// The same description as block YAML (JSON is YAML too, but block style is what people write).
std::string to_yaml(const nlohmann::json& value, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  std::string out;
  if (value.is_object() && !value.empty()) {
    for (const auto& [key, item] : value.items()) {
      // Keys stay quoted as in JSON, so a response key such as "200" is still read as a string and
      // not as a number.
      out += pad + nlohmann::json(key).dump() + ":";
      // An empty object or array stays on the key's line as {} or [], since block style has no way
      // to write one.
      out += (item.is_structured() && !item.empty()) ? "\n" + to_yaml(item, indent + 2) : " " + item.dump() + "\n";
    }
  } else if (value.is_array() && !value.empty()) {
    for (const auto& item : value) {
      out += pad + "-";
      out += (item.is_structured() && !item.empty()) ? "\n" + to_yaml(item, indent + 2) : " " + item.dump() + "\n";
    }
  } else {
    // Reached only when the outermost value is a scalar or empty: the recursion above descends
    // only into filled containers.
    out += pad + value.dump() + "\n";
  }
  return out;
}

const std::string& generated_yaml() {
  // Derived from the JSON text, so the JSON and YAML benchmarks load the same data.
  static const std::string text = to_yaml(nlohmann::json::parse(generated()), 0);
  return text;
}

const std::string& largest_json() {
  static const std::string text = read_file(kCorpus / "3.0/json/star-trek.json");
  return text;
}

const std::string& largest_yaml() {
  static const std::string text = read_file(kCorpus / "3.0/yaml/star-trek.yaml");
  return text;
}

// Gives the parser's share alone, to set against the full load of the same text. The result goes
// to DoNotOptimize so that the parse cannot be dropped as unused.
void bare_json(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void bare_yaml(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(yaml::read_documents(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Loading with the text in memory: parse, shape check, operation count; with `endpoints`, also
// every Endpoint record as the parse task builds them.
template <typename Parse>
void load(benchmark::State& state, const std::string& text, Parse parse, bool endpoints) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto document = parse(text);
    // The library requires leaving the loop after SkipWithError, and the return also keeps a
    // failed run from reporting a count.
    if (!document) {
      state.SkipWithError(document.error().full().c_str());
      return;
    }
    // Assigned and not added up, so the counter holds the number from one load. The document is
    // destroyed inside the loop, which makes its release part of the measured time.
    count = endpoints ? init::build_endpoints(*document).size() : document->operations().size();
  }
  state.counters["operations"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// text() is evaluated as an argument, before the timed loop starts, so generating or reading the
// input is not measured. The name is pasted into three functions, for example
// BM_Generated5000Json_Bare, _Load and _Endpoints.
#define INIT_LOAD_BENCHMARKS(name, text, bare, parse)                                     \
  void BM_##name##_Bare(benchmark::State& s) { bare(s, text()); }                         \
  void BM_##name##_Load(benchmark::State& s) { load(s, text(), parse, false); }           \
  void BM_##name##_Endpoints(benchmark::State& s) { load(s, text(), parse, true); }       \
  BENCHMARK(BM_##name##_Bare)->Unit(benchmark::kMillisecond);                             \
  BENCHMARK(BM_##name##_Load)->Unit(benchmark::kMillisecond);                             \
  BENCHMARK(BM_##name##_Endpoints)->Unit(benchmark::kMillisecond);

// Each row must pair a text with the bare reader and the parser of its own format.
INIT_LOAD_BENCHMARKS(Generated5000Json, generated, bare_json, init::parse_openapi_json)
INIT_LOAD_BENCHMARKS(Generated5000Yaml, generated_yaml, bare_yaml, init::parse_openapi_yaml)
INIT_LOAD_BENCHMARKS(Generated20000Json, generated_20000, bare_json, init::parse_openapi_json)
INIT_LOAD_BENCHMARKS(Generated20000RefJson, generated_20000_referenced, bare_json, init::parse_openapi_json)
INIT_LOAD_BENCHMARKS(LargestCorpusJson, largest_json, bare_json, init::parse_openapi_json)
INIT_LOAD_BENCHMARKS(LargestCorpusYaml, largest_yaml, bare_yaml, init::parse_openapi_yaml)

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
