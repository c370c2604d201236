// Runs component-model .wast scripts: every top-level component must load (decode, validate and compile),
// every assert_invalid / assert_malformed component must be refused, and assert_return / assert_trap call
// exports of the latest component. Forms that need a feature this runtime leaves out are counted as
// skipped, never dropped. Usage: wast_runner [--known-failures FILE] [--verbose] (FILE | FOLDER)...

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/try.h"
#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/text/component_file.h"
#include "wasm/text/sexpr.h"

namespace fs = std::filesystem;
using namespace tamso;
using namespace tamso::wasm;
using text::Node;

namespace {

// Folders whose every form needs a feature outside the synchronous component model.
const std::map<std::string, std::string> kFeatureFolders = {
    {"async", "async"},         {"gc", "gc"},           {"memory64", "memory64"},
    {"error-context", "error-context"}, {"shared-everything-threads", "threads"}, {"values", "values"},
};

// Features a script turns on in its first line (`;; RUN: wast ... -f cm-async,gc`); every one but
// fixed-length lists lies outside this runtime, so such a script is skipped under the feature's name.
const std::map<std::string, std::string> kScriptFeatures = {
    {"cm-async", "async"}, {"cm-async-stackful", "async"}, {"cm-more-async-builtins", "async"},
    {"cm-threading", "threads"}, {"shared-everything-threads", "threads"}, {"gc", "gc"}, {"cm-gc", "gc"},
    {"cm64", "memory64"}, {"cm-map", "map"}, {"cm-error-context", "error-context"}, {"cm-values", "values"},
    {"cm-implements", "implements"}, {"cm-nested-names", "nested-names"}, {"cm-canon-names", "canon-names"},
    {"custom-page-sizes", "custom-page-sizes"},
};

std::optional<std::string> script_feature(const std::string& source) {
  // The leading comment lines: a RUN line may continue over several.
  std::string first;
  for (size_t at = 0; at < source.size() && source.compare(at, 2, ";;") == 0;) {
    size_t end = source.find('\n', at);
    first += source.substr(at, end == std::string::npos ? std::string::npos : end - at) + " ";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (size_t at = first.find("-f "); at != std::string::npos; at = first.find("-f ", at + 1)) {
    size_t begin = at + 3, end = first.find(' ', begin);
    std::string list = first.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    for (size_t from = 0; from <= list.size();) {
      size_t comma = list.find(',', from);
      std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      if (auto it = kScriptFeatures.find(name); it != kScriptFeatures.end()) return it->second;
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return std::nullopt;
}

// Keywords and keyword prefixes that only forms using those features contain.
struct FeatureWord {
  std::string word;
  bool prefix;
  std::string feature;
};
const std::vector<FeatureWord> kFeatureWords = {
    {"async", false, "async"},         {"stream", false, "stream"},   {"stream.", true, "stream"},
    {"future", false, "future"},       {"future.", true, "future"},   {"error-context", false, "error-context"},
    {"error-context.", true, "error-context"}, {"map", false, "map"}, {"shared", false, "shared"},
    {"thread.", true, "threads"},      {"waitable-set.", true, "async"}, {"waitable.", true, "async"},
    {"task.", true, "async"},          {"subtask.", true, "async"},   {"context.", true, "async"},
    {"backpressure.", true, "async"},  {"yield", false, "async"},     {"callback", false, "async"},
    {"gc", false, "gc"},               {"value", false, "values"},
};

// Features that scripts under missing-features/ turn off but that this runtime has on: their forms there
// expect a refusal this runtime rightly does not give, so they are skipped under the feature's name.
std::optional<std::string> feature_on_here(const Node& node) {
  if (node.kind == Node::Kind::kAtom) {
    if (node.text == "v128") return std::string("simd (on here)");
    return std::nullopt;
  }
  if (node.is_form("start")) return std::string("component start functions (on here)");
  if (node.is_form("list") && node.items.size() == 3 && node.items[2].kind == Node::Kind::kAtom &&
      !node.items[2].text.empty() && std::isdigit(static_cast<unsigned char>(node.items[2].text[0])))
    return std::string("fixed-length lists (on here)");
  for (const auto& item : node.items)
    if (auto f = feature_on_here(item)) return f;
  return std::nullopt;
}

std::optional<std::string> feature_in(const Node& node) {
  if (node.kind == Node::Kind::kAtom) {
    for (const auto& f : kFeatureWords)
      if (f.prefix ? node.text.starts_with(f.word) : node.text == f.word) return f.feature;
    return std::nullopt;
  }
  if (node.is_string()) return std::nullopt;
  // `(memory i64 ...)` and `(table i64 ...)` declare 64-bit addresses.
  if ((node.is_form("memory") || node.is_form("table")) && node.items.size() > 1)
    for (const auto& item : node.items)
      if (item.is_keyword("i64")) return std::string("memory64");
  for (const auto& item : node.items)
    if (auto f = feature_in(item)) return f;
  return std::nullopt;
}

// Quoted text in `(component quote ...)` may use the features too.
std::optional<std::string> feature_in_quote(const std::string& text) {
  auto nodes = text::read_sexprs(text);
  if (!nodes) return std::nullopt;
  for (const auto& n : *nodes)
    if (auto f = feature_in(n)) return f;
  return std::nullopt;
}

struct Counts {
  int passed = 0, failed = 0, skipped = 0, known = 0;
};

class Runner {
 public:
  Runner(std::shared_ptr<engine::Engine> engine, std::set<std::string> known, bool verbose)
      : engine_(std::move(engine)), known_(std::move(known)), verbose_(verbose) {}

  Counts run_file(const fs::path& path, const std::string& label) {
    Counts counts;
    label_ = label;
    current_.reset();
    instance_.reset();
    definitions_.clear();
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    source_ = buffer.str();
    auto nodes = text::read_sexprs(source_);
    if (!nodes) {
      report(counts, 0, false, nodes.error().full());
      return counts;
    }
    std::optional<std::string> folder_feature = script_feature(source_);
    for (const auto& part : path)
      if (auto it = kFeatureFolders.find(part.string()); it != kFeatureFolders.end()) folder_feature = it->second;
    bool missing_features = path.string().find("missing-features") != std::string::npos;
    for (const auto& node : *nodes) {
      std::optional<std::string> feature = folder_feature;
      // Forms that must be refused because a feature is off are run as they stand, unless this runtime
      // leaves that feature out too (then the refusal proves nothing) or has it on.
      if (!feature) feature = feature_of(node);
      if (!feature && missing_features && is_assertion(node)) feature = feature_on_here(node);
      if (feature) {
        ++counts.skipped;
        ++skipped_by_feature_[*feature];
        continue;
      }
      std::string why;
      bool ok = run_command(node, why);
      report(counts, node.pos.line, ok, why);
    }
    return counts;
  }

  const std::map<std::string, int>& skipped_by_feature() const { return skipped_by_feature_; }
  const std::set<std::string>& unused_known() const { return known_; }

 private:
  std::optional<std::string> feature_of(const Node& node) {
    if (auto f = feature_in(node)) return f;
    // Look inside quoted text.
    const Node* form = &node;
    if (node.is_list() && node.items.size() > 1 && node.items[1].is_list()) form = &node.items[1];
    if (form->is_list() && form->items.size() > 1 && form->items[1].is_keyword("quote")) {
      std::string text;
      for (size_t i = 2; i < form->items.size(); ++i) text += form->items[i].text + " ";
      return feature_in_quote(text);
    }
    return std::nullopt;
  }

  static bool is_assertion(const Node& node) {
    return node.is_form("assert_invalid") || node.is_form("assert_malformed");
  }

  void report(Counts& counts, uint32_t line, bool ok, const std::string& why) {
    std::string key = fmt::format("{}:{}", label_, line);
    if (ok) {
      ++counts.passed;
      if (known_.erase(key)) fmt::print("{}: listed as a known failure but passes\n", key), ++counts.failed;
      return;
    }
    ++counts.failed;
    if (known_.erase(key)) {
      ++counts.known;
      if (verbose_) fmt::print("{}: known failure: {}\n", key, why);
      return;
    }
    fmt::print("{}: FAILED: {}\n", key, why);
  }

  // The component bytes of `(component ...)`, `(component binary ...)`, `(component quote ...)` or a
  // core `(module ...)`, which every component loader refuses.
  Result<std::vector<uint8_t>> form_bytes(const Node& form) {
    if (!form.is_list() || form.items.empty() || form.items[0].kind != Node::Kind::kAtom)
      return fail("Expected a component form");
    const std::string& head = form.items[0].text;
    if (head != "component" && head != "module") return fail("Expected a component form, found '{}'", head);
    size_t i = 1;
    if (i < form.items.size() && form.items[i].is_keyword("definition")) ++i;
    std::string id;
    if (i < form.items.size() && form.items[i].is_id()) id = form.items[i++].text;
    if (i < form.items.size() && form.items[i].is_keyword("binary")) {
      std::vector<uint8_t> bytes;
      for (size_t k = i + 1; k < form.items.size(); ++k) bytes.insert(bytes.end(), form.items[k].text.begin(), form.items[k].text.end());
      return bytes;
    }
    std::string body;
    if (i < form.items.size() && form.items[i].is_keyword("quote")) {
      for (size_t k = i + 1; k < form.items.size(); ++k) body += form.items[k].text + " ";
    } else if (i < form.items.size()) {
      size_t begin = form.items[i].pos.offset;
      body = source_.substr(begin, form.close.offset - begin);
    }
    std::string text = fmt::format("({} {} {})", head, id, body);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  Result<component::CompiledComponent> load(const Node& form) {
    auto bytes = TRY(form_bytes(form));
    auto binary = TRY(text::component_binary(std::move(bytes)));
    return component::compile_component(*engine_, std::move(binary));
  }

  bool run_command(const Node& node, std::string& why) {
    if (!node.is_list() || node.items.empty()) {
      why = "not a command";
      return false;
    }
    const Node& head = node.items[0];
    if (head.is_keyword("component") || head.is_keyword("module")) {
      if (node.items.size() > 2 && node.items[1].is_keyword("instance")) {
        // (component instance $i $definition): instantiates a definition.
        auto it = definitions_.find(node.items.back().text);
        if (it == definitions_.end()) {
          why = "unknown component definition " + node.items.back().text;
          return false;
        }
        current_ = it->second;
        instance_.reset();
        return true;
      }
      auto loaded = load(node);
      if (!loaded) {
        why = loaded.error().full();
        return false;
      }
      bool definition = node.items.size() > 1 && node.items[1].is_keyword("definition");
      if (definition && node.items.size() > 2 && node.items[2].is_id())
        definitions_[node.items[2].text] = std::move(*loaded);
      if (!definition) {
        current_ = std::move(*loaded);
        instance_.reset();
      }
      return true;
    }
    if (head.is_keyword("assert_invalid") || head.is_keyword("assert_malformed") ||
        head.is_keyword("assert_unlinkable")) {
      if (node.items.size() < 2) {
        why = "missing component";
        return false;
      }
      auto loaded = load(node.items[1]);
      if (loaded && head.is_keyword("assert_unlinkable")) {
        auto instance = instantiate(*loaded);
        if (!instance) return true;
      }
      if (loaded) {
        why = "accepted, expected: " + (node.items.size() > 2 ? node.items[2].text : std::string("an error"));
        return false;
      }
      if (verbose_) fmt::print("{}:{}: refused: {}\n", label_, node.pos.line, loaded.error().full());
      return true;
    }
    if (head.is_keyword("register")) return true;  // instances are not linked by name here
    if (head.is_keyword("assert_return") || head.is_keyword("assert_trap") || head.is_keyword("invoke")) {
      const Node& invoke = head.is_keyword("invoke") ? node : node.items.at(1);
      auto results = call(invoke);
      if (head.is_keyword("assert_trap")) {
        if (results) why = "returned, expected a trap";
        return !results;
      }
      if (!results) {
        why = results.error().full();
        return false;
      }
      if (head.is_keyword("invoke")) return true;
      std::vector<component::Value> expected;
      for (size_t i = 2; i < node.items.size(); ++i) {
        auto v = value(node.items[i]);
        if (!v) {
          why = v.error().full();
          return false;
        }
        expected.push_back(*v);
      }
      if (*results != expected) {
        why = "results differ from the expected ones";
        return false;
      }
      return true;
    }
    why = "unknown command " + head.text;
    return false;
  }

  Result<component::InstancePtr> instantiate(const component::CompiledComponent& compiled) {
    store_ = std::make_unique<component::Store>(engine_);
    component::Linker linker;
    return linker.instantiate(*store_, compiled);
  }

  Result<std::vector<component::Value>> call(const Node& invoke) {
    if (!current_) return fail("No component to invoke");
    if (!instance_) instance_ = TRY(instantiate(*current_));
    if (invoke.items.size() < 2 || !invoke.items[1].is_string()) return fail("Malformed invoke");
    auto func = TRY(instance_->func("", invoke.items[1].text));
    std::vector<component::Value> args;
    for (size_t i = 2; i < invoke.items.size(); ++i) args.push_back(TRY(value(invoke.items[i])));
    return func->call(args);
  }

  // `(u32.const 1)`, `(bool.const true)`, `(str.const "x")`, `(char.const "x")` and the like.
  static Result<component::Value> value(const Node& node) {
    using component::TypeKind;
    using component::Value;
    if (!node.is_list() || node.items.size() != 2) return fail("Malformed value at line {}", node.pos.line);
    const std::string& head = node.items[0].text;
    const std::string& arg = node.items[1].text;
    static const std::map<std::string, TypeKind> kInts = {
        {"s8.const", TypeKind::kS8},   {"u8.const", TypeKind::kU8},   {"s16.const", TypeKind::kS16},
        {"u16.const", TypeKind::kU16}, {"s32.const", TypeKind::kS32}, {"u32.const", TypeKind::kU32},
        {"s64.const", TypeKind::kS64}, {"u64.const", TypeKind::kU64}};
    if (auto it = kInts.find(head); it != kInts.end()) {
      std::string digits;
      for (char c : arg)
        if (c != '_') digits += c;
      bool is_signed = head[0] == 's';
      try {
        if (is_signed) return Value::from_signed(it->second, std::stoll(digits, nullptr, 0));
        return Value::from_unsigned(it->second, std::stoull(digits, nullptr, 0));
      } catch (...) {
        return fail("Malformed number '{}'", arg);
      }
    }
    if (head == "bool.const") return Value::from_bool(arg == "true");
    if (head == "str.const") return Value::from_string(arg);
    if (head == "f32.const") return Value::from_f32(std::stof(arg));
    if (head == "f64.const") return Value::from_f64(std::stod(arg));
    if (head == "char.const" && !arg.empty()) {
      auto c = static_cast<unsigned char>(arg[0]);
      char32_t cp = c;
      size_t n = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
      if (n) cp = c & (0x3f >> n);
      for (size_t k = 1; k <= n && k < arg.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(arg[k]) & 0x3f);
      return Value::from_char(cp);
    }
    return fail("Unsupported value form '{}'", head);
  }

  std::shared_ptr<engine::Engine> engine_;
  std::set<std::string> known_;
  bool verbose_ = false;
  std::string label_;
  std::string source_;
  std::optional<component::CompiledComponent> current_;
  std::map<std::string, component::CompiledComponent> definitions_;
  std::unique_ptr<component::Store> store_;
  component::InstancePtr instance_;
  std::map<std::string, int> skipped_by_feature_;
};

std::set<std::string> read_known(const fs::path& path) {
  std::set<std::string> known;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (!line.empty()) known.insert(line);
  }
  return known;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> roots;
  std::set<std::string> known;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--known-failures" && i + 1 < argc) {
      known = read_known(argv[++i]);
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.empty()) {
    fmt::print(stderr, "usage: wast_runner [--known-failures FILE] [--verbose] (FILE | FOLDER)...\n");
    return 2;
  }
  auto engine = engine::v8_engine();
  if (!engine) {
    fmt::print(stderr, "wast_runner: {}\n", engine.error().full());
    return 2;
  }
  // Files are named relative to the folder given, so the known-failure list does not depend on the checkout.
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& root : roots) {
    if (fs::is_directory(root)) {
      std::vector<std::pair<fs::path, std::string>> found;
      for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".wast")
          found.emplace_back(entry.path(), fs::relative(entry.path(), root).string());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::exists(root)) {
      files.emplace_back(root, root.filename().string());
    } else {
      fmt::print(stderr, "wast_runner: {} does not exist\n", root.string());
      return 2;
    }
  }
  Runner runner(*engine, std::move(known), verbose);
  Counts total;
  for (const auto& [path, label] : files) {
    Counts c = runner.run_file(path, label);
    fmt::print("{}: {} passed, {} failed{}, {} skipped\n", label, c.passed, c.failed,
               c.known ? fmt::format(" ({} known)", c.known) : "", c.skipped);
    total.passed += c.passed;
    total.failed += c.failed;
    total.skipped += c.skipped;
    total.known += c.known;
  }
  for (const auto& [feature, n] : runner.skipped_by_feature()) fmt::print("skipped for {}: {}\n", feature, n);
  for (const auto& key : runner.unused_known()) fmt::print("known failure {} was not run\n", key);
  if (total.known) fmt::print("{} of the failures are listed as known\n", total.known);
  fmt::print("{} passed, {} failed, {} skipped\n", total.passed, total.failed, total.skipped);
  bool unexpected = total.failed > total.known || !runner.unused_known().empty();
  return unexpected ? 1 : 0;
}
