// Runs component-model .wast scripts: every top-level component must load (decode, validate and compile),
// every assert_invalid / assert_malformed component must be refused, and assert_return / assert_trap call
// exports of the latest component. Forms that need a feature this runtime leaves out are counted as
// skipped, never dropped. Usage: wast_runner [--known-failures FILE] [--verbose] (FILE | FOLDER)...

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Features a script turns on in its first line (`;; RUN: wast ... -f cm-async,gc`); every one but
// fixed-length lists lies outside this runtime, so such a script is skipped under the feature's name.
const std::map<std::string, std::string> kScriptFeatures = {
    {"cm-async", "async"}, {"cm-async-stackful", "async"}, {"cm-more-async-builtins", "async"},
    {"cm-threading", "threads"}, {"shared-everything-threads", "threads"}, {"gc", "gc"}, {"cm-gc", "gc"},
    {"cm64", "memory64"}, {"cm-map", "map"}, {"cm-error-context", "error-context"}, {"cm-values", "values"},
{"cm-nested-names", "nested-names"}, {"cm-canon-names", "canon-names"},
    {"custom-page-sizes", "custom-page-sizes"},
};

// Joins the leading comment lines into one string, then splits the list after each "-f " at its
// commas and returns the label of the first name found in kScriptFeatures. For "-f cm-async,gc"
// the comma is at 8, the name is "cm-async" and the result is "async"; gc is not looked at any
// more. Names that are not in the table are passed over, so a script that turns on only those
// still runs.
std::optional<std::string> script_feature(const std::string& source) {
  // The leading comment lines: a RUN line may continue over several.
  std::string first;
  for (size_t at = 0; at < source.size() && source.compare(at, 2, ";;") == 0;) {
    size_t end = source.find('\n', at);
    // The added space ends a list that stands last on its line, so that it does not run into the
    // next comment line.
    first += source.substr(at, end == std::string::npos ? std::string::npos : end - at) + " ";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (size_t at = first.find("-f "); at != std::string::npos; at = first.find("-f ", at + 1)) {
    size_t begin = at + 3, end = first.find(' ', begin);
    std::string list = first.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // The bound includes list.size(), so a trailing comma gives one last empty name, which matches
    // nothing and ends the loop.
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
  // When true, an atom needs only to begin with the word: "task." covers "task.return". When false
  // the whole atom must be equal, so "map" matches neither "$map" nor "mapped".
  bool prefix;
  std::string feature;
};
// Searched from the top for each atom, and the first match gives the label. The label is also the
// key under which main prints the skips, so entries that share a label are counted together.
const std::vector<FeatureWord> kFeatureWords = {
    {"async", false, "async"},         {"stream", false, "streams"},  {"stream.", true, "streams"},
    {"future", false, "futures"},      {"future.", true, "futures"},   {"error-context", false, "error-context"},
    {"error-context.", true, "error-context"}, {"map", false, "map"}, {"shared", false, "threads"},
    {"thread.", true, "threads"},      {"waitable-set.", true, "async"}, {"waitable.", true, "async"},
    {"task.", true, "async"},          {"subtask.", true, "async"},   {"context.", true, "async"},
    {"backpressure.", true, "async"},  {"yield", false, "async"},     {"callback", false, "async"},
    {"gc", false, "gc"},               {"value", false, "values"},
    // V8 10.2 refuses these core forms itself: "Invalid opcode 0x1f" for try_table.
    {"try_table", false, "exception handling with try_table"}, {"throw_ref", false, "exception handling with try_table"},
    {"exnref", false, "exception handling with try_table"},
};

// A core module that declares or imports more than one memory, which V8 10.2 refuses ("memory count of
// 2 exceeds internal limit of 1").
bool many_memories(const Node& module) {
  // Counts memories declared directly in the module and those described inside an import. One
  // `(import "a" "m" (memory 1))` and one `(memory 1)` make 2, so the module is reported; a single
  // memory of either kind is not.
  int memories = 0;
  for (const auto& item : module.items) {
    if (item.is_form("memory")) ++memories;
    if (item.is_form("import"))
      for (const auto& part : item.items)
        if (part.is_form("memory")) ++memories;
  }
  return memories > 1;
}

// Features that some scripts turn off but that this runtime has on: their assertions expect a refusal
// this runtime rightly does not give, so they are skipped under the feature's name.
std::optional<std::string> feature_on_here(const Node& node) {
  // Asked only about assertions that refused_for_a_feature picks out. Elsewhere these forms are
  // supported and must run, so calling it for every command would skip tests that can pass.
  if (node.kind == Node::Kind::kAtom) {
    if (node.text == "v128") return std::string("simd (on here)");
    return std::nullopt;
  }
  if (node.is_form("start")) return std::string("component start functions (on here)");
  if (node.is_form("implements") || node.is_form("external-id")) return std::string("name attributes (on here)");
  // The third item tells a fixed length from a plain list: `(list u8 4)` has three items and the
  // last begins with a digit, while `(list u8)` has two.
  if (node.is_form("list") && node.items.size() == 3 && node.items[2].kind == Node::Kind::kAtom &&
      !node.items[2].text.empty() && std::isdigit(static_cast<unsigned char>(node.items[2].text[0])))
    return std::string("fixed-length lists (on here)");
  for (const auto& item : node.items)
    if (auto f = feature_on_here(item)) return f;
  return std::nullopt;
}

// Walks the form depth first and returns the first feature it meets, so a command that uses
// several is counted under one label only. The checks on a form as a whole come before the walk
// into its items.
std::optional<std::string> feature_in(const Node& node) {
  if (node.kind == Node::Kind::kAtom) {
    for (const auto& f : kFeatureWords)
      if (f.prefix ? node.text.starts_with(f.word) : node.text == f.word) return f.feature;
    return std::nullopt;
  }
  // Strings are names or data, not keywords: an export called "stream" must not cause a skip.
  if (node.is_string()) return std::nullopt;
  // Core GC types: `(ref $t)`, `(struct ...)`, `(array ...)`, `(rec ...)` and `(sub ...)` other than
  // the component model's `(sub resource)`.
  if (node.is_form("ref") || node.is_form("struct") || node.is_form("array") || node.is_form("rec") ||
      (node.is_form("sub") && !(node.items.size() == 2 && node.items[1].is_keyword("resource"))))
    return std::string("gc");
  // `(memory i64 ...)` and `(table i64 ...)` declare 64-bit addresses.
  if ((node.is_form("memory") || node.is_form("table")) && node.items.size() > 1)
    for (const auto& item : node.items)
      if (item.is_keyword("i64")) return std::string("memory64");
  if ((node.is_form("module") || node.is_core_form("module")) && many_memories(node)) return std::string("multiple memories");
  for (const auto& item : node.items)
    if (auto f = feature_in(item)) return f;
  return std::nullopt;
}

// Quoted text in `(component quote ...)` may use the features too.
std::optional<std::string> feature_in_quote(const std::string& text) {
  // Text that cannot be read as expressions gives no feature. The command then runs as it stands,
  // which is what an assert_malformed with broken text needs.
  auto nodes = text::read_sexprs(text);
  if (!nodes) return std::nullopt;
  for (const auto& n : *nodes)
    if (auto f = feature_in(n)) return f;
  return std::nullopt;
}

// Tallies for one script or for the whole run. known is a part of failed, not an addition to it:
// main compares the two to find failures that were not expected.
struct Counts {
  int passed = 0, failed = 0, skipped = 0, known = 0;
};

// Runs scripts one after another against a shared engine. run_file reads a script and, for each
// command, first settles whether a feature rules it out; otherwise run_command carries it out and
// report counts the result. Component commands set current_, which later calls instantiate on
// first use and then share, so commands must run in script order. The list of known failures and
// the skip counts live on across files, while everything else that belongs to a script is reset by
// run_file.
class Runner {
 public:
  Runner(std::shared_ptr<engine::Engine> engine, std::set<std::string> known, bool verbose)
      : engine_(std::move(engine)), known_(std::move(known)), verbose_(verbose) {}

  // Clears what the previous script left behind, so that no call can reach a component of another
  // file. The label becomes the first half of the keys in the known-failure list.
  Counts run_file(const fs::path& path, const std::string& label) {
    Counts counts;
    label_ = label;
    current_.reset();
    instance_.reset();
    definitions_.clear();
    skipped_definitions_.clear();
    current_skipped_.reset();
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Kept in a member because form_bytes later cuts component text out of it by the offsets
    // stored in the nodes; it must stay unchanged while those nodes are in use.
    source_ = buffer.str();
    auto nodes = text::read_sexprs(source_);
    if (!nodes) {
      report(counts, 0, false, nodes.error().full());
      return counts;
    }
    // Only the script's own feature line and each command's forms decide a skip, never a folder's name.
    std::optional<std::string> script_wide = script_feature(source_);
    // Once set it holds for the rest of the script, so only assertions after the first async
    // command fall under the rule for cross-instance traps below.
    bool uses_async = false;
    for (const auto& node : *nodes) {
      std::optional<std::string> feature = script_wide;
      // Forms that must be refused because a feature is off are run as they stand, unless this runtime
      // leaves that feature out too (then the refusal proves nothing) or has it on.
      if (!feature) feature = feature_of(node);
      if (!feature && refused_for_a_feature(node)) feature = feature_on_here(node);
      // A command that instantiates or calls a component skipped for a feature uses that feature too.
      if (!feature) feature = feature_of_use(node);
      // Scripts about async calls also expect calls between a parent and a child instance to trap, a rule
      // of the async call model: without async both may call each other (only re-entry traps).
      if (!feature && uses_async && node.is_form("assert_trap") && node.items.back().is_string() &&
          node.items.back().text.find("cannot enter component instance") != std::string::npos)
        feature = "async";
      if (feature == "async") uses_async = true;
      // Must come before the skip and before the run: for a skipped component it drops the current
      // one and remembers the feature, and for any other it clears the old mark, so that the calls
      // that follow are judged by the right component.
      note_component(node, feature);
      if (feature) {
        ++counts.skipped;
        ++skipped_by_feature_[*feature];
        continue;
      }
      std::string why;
      bool ok = run_command(node, why);
      // A binary component shows the features it uses only to the decoder, which names them.
      if (!ok && (node.is_form("component") || node.is_form("module"))) {
        // Turns a failure into a skip when the decoder's message names an outside feature. The
        // component was noted above as having none, so it is noted again with the feature; without
        // that, the calls after it would fail with no component to invoke.
        if (auto refused = feature_refused(why)) {
          note_component(node, refused);
          ++counts.skipped;
          ++skipped_by_feature_[*refused];
          continue;
        }
      }
      report(counts, node.pos.line, ok, why);
    }
    return counts;
  }

  // Totals over all files run so far, not just the last one.
  const std::map<std::string, int>& skipped_by_feature() const { return skipped_by_feature_; }
  // What is left after report has removed each key it met. A listed command that was skipped, or
  // whose script was not among the files, stays here and makes main return 1.
  const std::set<std::string>& unused_known() const { return known_; }

 private:
  std::optional<std::string> feature_of(const Node& node) {
    if (auto f = feature_in(node)) return f;
    // Look inside quoted text.
    const Node* form = &node;
    // In an assertion the component is the second item, so `(assert_invalid (component quote
    // "...") "...")` is searched in its inner form; a bare `(component quote "...")` is searched
    // itself.
    if (node.is_list() && node.items.size() > 1 && node.items[1].is_list()) form = &node.items[1];
    if (form->is_list() && form->items.size() > 1 && form->items[1].is_keyword("quote")) {
      std::string text;
      // The pieces are joined with a space just as form_bytes joins them, so the search sees the
      // same text that would be loaded.
      for (size_t i = 2; i < form->items.size(); ++i) text += form->items[i].text + " ";
      return feature_in_quote(text);
    }
    return std::nullopt;
  }

  // The feature outside this runtime that a decoder's refusal names ("... needs the component model's
  // async feature", "... needs the gc feature"), if any.
  static std::optional<std::string> feature_refused(const std::string& why) {
    static const std::set<std::string> kOutside = {"async", "map", "gc", "error-context", "threads"};
    for (const char* lead : {"needs the component model's ", "needs the "}) {
      size_t at = why.find(lead);
      if (at == std::string::npos) continue;
      at += std::strlen(lead);
      size_t end = why.find(' ', at);
      std::string name = why.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (kOutside.contains(name) && why.compare(end, 8, " feature") == 0) return name;
    }
    return std::nullopt;
  }

  // The feature of the skipped component a command would instantiate or call.
  std::optional<std::string> feature_of_use(const Node& node) const {
    if (node.is_form("component") && node.items.size() > 2 && node.items[1].is_keyword("instance")) {
      // The definition's name is the last item, whether or not the instance has a name of its own;
      // run_command looks it up in the same way.
      if (auto it = skipped_definitions_.find(node.items.back().text); it != skipped_definitions_.end()) return it->second;
      return std::nullopt;
    }
    // Calls go to the latest component, so they share its fate: if it was skipped they are skipped
    // under the same feature, and if not this is empty and they run.
    if (node.is_form("assert_return") || node.is_form("assert_trap") || node.is_form("invoke")) return current_skipped_;
    return std::nullopt;
  }

  // Keeps track of which components were skipped, and for which feature.
  void note_component(const Node& node, const std::optional<std::string>& feature) {
    if (!(node.is_form("component") || node.is_form("module"))) return;
    bool definition = node.items.size() > 2 && node.items[1].is_keyword("definition");
    if (definition) {
      // A definition without a name cannot be referred to later, so there is nothing to remember
      // about it.
      if (node.items[2].is_id()) {
        // The mark follows the latest definition of a name: one that is not skipped erases the
        // mark of an earlier one, or its instances would be skipped for a feature they do not use.
        if (feature) skipped_definitions_[node.items[2].text] = *feature;
        else skipped_definitions_.erase(node.items[2].text);
      }
      return;
    }
    current_skipped_ = feature;
    if (feature) {
      // Without this a call would still find the component before the skipped one.
      current_.reset();
      instance_.reset();
    }
  }

  // An assertion whose expected message says the form needs a feature that is turned off.
  static bool refused_for_a_feature(const Node& node) {
    if (!(node.is_form("assert_invalid") || node.is_form("assert_malformed")) || !node.items.back().is_string())
      return false;
    const std::string& message = node.items.back().text;
    return message.find("feature") != std::string::npos || message.find("not enabled") != std::string::npos ||
           message.find("proposal") != std::string::npos;
  }

  // Adds one result to the counts. The key, such as "names/a.wast:12", is removed from known_ at
  // its first use, so a second failing command that starts on the same line is not covered by the
  // same entry.
  void report(Counts& counts, uint32_t line, bool ok, const std::string& why) {
    std::string key = fmt::format("{}:{}", label_, line);
    if (ok) {
      ++counts.passed;
      // Such a command is counted as passed and also as failed. Since known is not raised, failed
      // exceeds known and the run ends with 1 until the entry is taken off the list.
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
    // The word belongs to the script, not to the component's own text, so it is left out of what
    // is rebuilt below.
    if (i < form.items.size() && form.items[i].is_keyword("definition")) ++i;
    std::string id;
    if (i < form.items.size() && form.items[i].is_id()) id = form.items[i++].text;
    if (i < form.items.size() && form.items[i].is_keyword("binary")) {
      std::vector<uint8_t> bytes;
      // The strings of a binary form are pieces of one binary and are joined with nothing between
      // them, unlike quoted text.
      for (size_t k = i + 1; k < form.items.size(); ++k) bytes.insert(bytes.end(), form.items[k].text.begin(), form.items[k].text.end());
      return bytes;
    }
    std::string body;
    if (i < form.items.size() && form.items[i].is_keyword("quote")) {
      for (size_t k = i + 1; k < form.items.size(); ++k) body += form.items[k].text + " ";
    } else if (i < form.items.size()) {
      // The text is cut from the source, not printed from the nodes, so it reaches the component
      // parser exactly as written. It runs from the first item after the name up to the closing
      // parenthesis, which the format string below adds back.
      size_t begin = form.items[i].pos.offset;
      body = source_.substr(begin, form.close.offset - begin);
    }
    // `(component definition $c (core module))` becomes `(component $c (core module))`: the head
    // and the name are put back in front of the body. Without a name or a body only extra spaces
    // remain.
    std::string text = fmt::format("({} {} {})", head, id, body);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  // Takes a form through its bytes and its binary to a compiled component. An error at any of the
  // three steps is returned at once, which is what makes a refused component look the same to
  // run_command at whatever step it was refused.
  Result<component::CompiledComponent> load(const Node& form) {
    auto bytes = TRY(form_bytes(form));
    auto binary = TRY(text::component_binary(std::move(bytes)));
    return component::compile_component(*engine_, std::move(binary));
  }

  // Carries out one command and returns whether it did what the script expects. On false, why
  // holds the reason, which run_file also searches for the name of an outside feature.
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
        // The definition stays in the map, so a script can instantiate it several times. Clearing
        // instance_ makes the next call start from a new instance; the instantiation itself
        // happens only then, in prepare, so an error in it is reported at that call.
        current_ = it->second;
        instance_.reset();
        return true;
      }
      bool definition = node.items.size() > 1 && node.items[1].is_keyword("definition");
      auto loaded = load(node);
      if (!loaded) {
        // Later calls must not reach the component before this one.
        if (!definition) current_.reset(), instance_.reset();
        why = loaded.error().full();
        return false;
      }
      // The compiled component is moved at most once: here for a named definition, or below for a
      // component that becomes the current one. A definition without a name is only checked and
      // then dropped.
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
      // A component that loads may still pass assert_unlinkable by failing to instantiate. If it
      // instantiates too, control falls through to the failure below; if it did not even load, it
      // passes as refused.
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
      // A bare invoke is the call itself, while the assertions carry the call as their second
      // item.
      const Node& invoke = head.is_keyword("invoke") ? node : node.items.at(1);
      // A script or set-up fault is a failure, never the trap an assert_trap expects.
      auto prepared = prepare(invoke);
      if (!prepared) {
        why = prepared.error().full();
        return false;
      }
      auto& [func, args] = *prepared;
      auto results = func->call(args);
      // Any error from the call counts as the trap, and the expected message is not compared. Only
      // a normal return fails the assertion.
      if (head.is_keyword("assert_trap")) {
        if (results) why = "returned, expected a trap";
        return !results;
      }
      if (!results) {
        why = results.error().full();
        return false;
      }
      // A bare invoke only has to finish without a trap; its results are not looked at.
      if (head.is_keyword("invoke")) return true;
      std::vector<component::Value> expected;
      for (size_t i = 2; i < node.items.size(); ++i) {
        // Expected values are read as the function's own result type, so a script value that does
        // not fit it is a failure with its own message, not just a difference.
        auto v = value(node.items[i], func->type()->result);
        if (!v) {
          why = v.error().full();
          return false;
        }
        expected.push_back(*v);
      }
      // The sizes are compared first, and the loop stops as soon as equal is false, so results is
      // not indexed past its end when the counts differ.
      bool equal = results->size() == expected.size();
      for (size_t i = 0; equal && i < expected.size(); ++i) equal = same((*results)[i], expected[i]);
      if (!equal) {
        why = "results differ from the expected ones";
        return false;
      }
      return true;
    }
    why = "unknown command " + head.text;
    return false;
  }

  Result<component::InstancePtr> instantiate(const component::CompiledComponent& compiled) {
    // Each instantiation gets a new store, which replaces the one before, and a linker to which
    // nothing has been added.
    store_ = std::make_unique<component::Store>(engine_);
    component::Linker linker;
    return linker.instantiate(*store_, compiled);
  }

  // The export an invoke names, instantiating the latest component first, and its arguments.
  Result<std::pair<component::FuncPtr, std::vector<component::Value>>> prepare(const Node& invoke) {
    if (!current_) return fail("No component to invoke");
    // The instance is kept until another component takes over, so state that one call leaves in it
    // is seen by the next call of the script.
    if (!instance_) instance_ = TRY(instantiate(*current_));
    if (invoke.items.size() < 2 || !invoke.items[1].is_string()) return fail("Malformed invoke");
    auto func = TRY(instance_->func("", invoke.items[1].text));
    const auto& params = func->type()->params;
    // Two items are the keyword and the function name. The check above guarantees both, so the
    // subtraction cannot wrap. `(invoke "f" (u32.const 1))` has three items and so one argument,
    // which is read as params[0].
    if (invoke.items.size() - 2 != params.size())
      return fail("{} arguments for the {} parameters of '{}'", invoke.items.size() - 2, params.size(), invoke.items[1].text);
    std::vector<component::Value> args;
    for (size_t i = 2; i < invoke.items.size(); ++i) args.push_back(TRY(value(invoke.items[i], params[i - 2].type)));
    return std::pair{std::move(func), std::move(args)};
  }

  // A float literal of the text format: decimal or hex, `inf`, `nan` or `nan:0x<payload>`, with a sign.
  template <typename Float, typename Bits>
  static Result<Float> float_literal(std::string text) {
    std::erase(text, '_');
    bool negative = !text.empty() && text[0] == '-';
    std::string body = text.empty() || (text[0] != '-' && text[0] != '+') ? text : text.substr(1);
    constexpr int kMantissa = sizeof(Float) == 4 ? 23 : 52;
    constexpr Bits kSign = Bits(1) << (sizeof(Float) * 8 - 1);
    // All exponent bits set and nothing else. For a 32-bit float the sign is 0x80000000 and the
    // mantissa mask 0x007fffff, which leaves 0x7f800000, the bits of infinity.
    constexpr Bits kExponent = ~kSign & ~((Bits(1) << kMantissa) - 1);
    Bits bits;
    if (body == "inf") {
      bits = kExponent;
    } else if (body == "nan" || body.starts_with("nan:")) {
      // The top mantissa bit alone, the payload of a NaN written without one: 0x400000 for a
      // 32-bit float, giving 0x7fc00000. same takes exactly this pattern as a match for any NaN.
      Bits payload = Bits(1) << (kMantissa - 1);
      if (body != "nan:canonical" && body != "nan:arithmetic" && body.size() > 4) {
        try {
          payload = static_cast<Bits>(std::stoull(body.substr(4), nullptr, 0));
        } catch (...) {
          return fail("Malformed NaN '{}'", text);
        }
        // A payload of zero would leave the bits of infinity, and one that is wider than the
        // mantissa would run into the exponent bits.
        if (payload == 0 || payload >> kMantissa) return fail("NaN payload out of range in '{}'", text);
      }
      bits = kExponent | payload;
    } else {
      char* end = nullptr;
      errno = 0;
      double parsed = std::strtod(body.c_str(), &end);
      // strtod stops at the first character it cannot use, so the literal is accepted only if the
      // end pointer reached the end of the text.
      if (body.empty() || end != body.c_str() + body.size()) return fail("Malformed float '{}'", text);
      // A 32-bit float is parsed again with strtof: narrowing the double would round twice and
      // could miss the nearest float by one step.
      Float f = sizeof(Float) == 4 ? static_cast<Float>(std::strtof(body.c_str(), nullptr)) : static_cast<Float>(parsed);
      bits = std::bit_cast<Bits>(f);
    }
    // Set as a bit and not by negating, so that "-0" gives 0x80000000 for a 32-bit float and a
    // negative NaN keeps its payload.
    if (negative) bits |= kSign;
    return std::bit_cast<Float>(bits);
  }

  // Decodes one UTF-8 character. The first byte tells how many bytes follow, and the length must
  // match exactly, so an argument with two characters is refused.
  static Result<char32_t> char_literal(const std::string& arg) {
    if (arg.empty()) return fail("Empty char literal");
    auto c = static_cast<unsigned char>(arg[0]);
    size_t n = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    if (arg.size() != n + 1) return fail("A char literal must hold one character: '{}'", arg);
    // The shift keeps only the data bits of the first byte: 0x1f for one following byte, 0x0f for
    // two, 0x07 for three. For the bytes c3 a9, 0xc3 gives 3, and (3 << 6) | 0x29 is 0xe9.
    char32_t cp = n ? c & (0x3f >> n) : c;
    for (size_t k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(arg[k]) & 0x3f);
    return cp;
  }

  // A record field is written `(field "name" (u32.const 1))` or flat, `(field "name" u32.const 1)`.
  static Node field_value(const Node& field) {
    // Only a third item that is itself a list is the value. In `(field "a" option.none)` it is an
    // atom, so it is wrapped below into the list that value expects. The caller has checked that
    // there are at least three items.
    if (field.items.size() == 3 && field.items[2].is_list()) return field.items[2];
    Node inner;
    inner.kind = Node::Kind::kList;
    inner.pos = field.pos;
    inner.items.assign(field.items.begin() + 2, field.items.end());
    return inner;
  }

  // A value form of the scripts read as `type`, the parameter or result type of the function called:
  // `(u32.const 1)`, `(str.const "x")`, `(record.const (field "a" u8.const 1))`, `(variant.const "c" v)`,
  // `(enum.const "c")`, `(flags.const "a" "b")`, `(option.some v)`, `(option.none)`, `(result.ok v)`,
  // `(result.err)`, `(list.const v...)`, `(tuple.const v...)`, `(char.const "x")`, `(f32.const nan:0x1)`.
  static Result<component::Value> value(const Node& node, const component::ValTypePtr& type) {
    using component::TypeKind;
    using component::Value;
    if (!node.is_list() || node.items.empty() || node.items[0].kind != Node::Kind::kAtom)
      return fail("Malformed value at line {}", node.pos.line);
    // A function without a result has a null type, so an expected value written for it ends here
    // before type is read.
    if (!type) return fail("A value at line {} where the function has none", node.pos.line);
    const std::string& head = node.items[0].text;
    size_t argc = node.items.size() - 1;
    // Counts from 1, because item 0 is the head of the form.
    auto arg = [&](size_t i) -> const std::string& { return node.items[i].text; };
    auto expect = [&](TypeKind kind, const char* name) -> Result<void> {
      if (type->kind != kind) return fail("'{}' at line {} does not fit the function's {} type", head, node.pos.line, name);
      return {};
    };
    // Integer forms must name the type exactly: `(u8.const 1)` does not fit a u32 parameter, even
    // though the number would.
    static const std::map<std::string, TypeKind> kInts = {
        {"s8.const", TypeKind::kS8},   {"u8.const", TypeKind::kU8},   {"s16.const", TypeKind::kS16},
        {"u16.const", TypeKind::kU16}, {"s32.const", TypeKind::kS32}, {"u32.const", TypeKind::kU32},
        {"s64.const", TypeKind::kS64}, {"u64.const", TypeKind::kU64}};
    if (auto it = kInts.find(head); it != kInts.end()) {
      if (type->kind != it->second || argc != 1) return fail("'{}' at line {} does not fit the function's type", head, node.pos.line);
      std::string digits = arg(1);
      std::erase(digits, '_');
      try {
        // Base 0 lets a 0x prefix select hexadecimal. The conversions throw when there are no
        // digits or the number does not fit in 64 bits, and the catch turns that into an error.
        if (head[0] == 's') return Value::from_signed(it->second, std::stoll(digits, nullptr, 0));
        // A negative literal of an unsigned type is its two's complement.
        if (!digits.empty() && digits[0] == '-')
          return Value::from_unsigned(it->second, static_cast<uint64_t>(std::stoll(digits, nullptr, 0)));
        return Value::from_unsigned(it->second, std::stoull(digits, nullptr, 0));
      } catch (...) {
        return fail("Malformed number '{}'", arg(1));
      }
    }
    if (head == "bool.const" && argc == 1) {
      TRY(expect(TypeKind::kBool, "bool"));
      return Value::from_bool(arg(1) == "true");
    }
    if (head == "str.const" && argc == 1) {
      TRY(expect(TypeKind::kString, "string"));
      return Value::from_string(arg(1));
    }
    if (head == "char.const" && argc == 1) {
      TRY(expect(TypeKind::kChar, "char"));
      return Value::from_char(TRY(char_literal(arg(1))));
    }
    if (head == "f32.const" && argc == 1) {
      TRY(expect(TypeKind::kF32, "f32"));
      return Value::from_f32(TRY((float_literal<float, uint32_t>(arg(1)))));
    }
    if (head == "f64.const" && argc == 1) {
      TRY(expect(TypeKind::kF64, "f64"));
      return Value::from_f64(TRY((float_literal<double, uint64_t>(arg(1)))));
    }
    if (head == "list.const") {
      TRY(expect(TypeKind::kList, "list"));
      std::vector<Value> items;
      for (size_t i = 1; i < node.items.size(); ++i) items.push_back(TRY(value(node.items[i], type->element)));
      // length is set only for fixed-length lists; a list type without it takes any number of
      // elements, including none.
      if (type->length && items.size() != *type->length)
        return fail("A list of {} elements at line {} where {} are fixed", items.size(), node.pos.line, *type->length);
      return Value::from_items(TypeKind::kList, std::move(items));
    }
    if (head == "tuple.const") {
      TRY(expect(TypeKind::kTuple, "tuple"));
      if (argc != type->types.size()) return fail("A tuple of {} at line {} where the type has {}", argc, node.pos.line, type->types.size());
      std::vector<Value> items;
      for (size_t i = 0; i < argc; ++i) items.push_back(TRY(value(node.items[i + 1], type->types[i])));
      return Value::from_items(TypeKind::kTuple, std::move(items));
    }
    if (head == "record.const") {
      TRY(expect(TypeKind::kRecord, "record"));
      if (argc != type->fields.size()) return fail("A record of {} fields at line {} where the type has {}", argc, node.pos.line, type->fields.size());
      std::vector<Value> items;
      for (size_t i = 0; i < argc; ++i) {
        const Node& field = node.items[i + 1];
        // Fields are matched by position and must also carry the name of that position, so a
        // record whose fields are written in another order is refused.
        if (!field.is_form("field") || field.items.size() < 3 || field.items[1].text != type->fields[i].name)
          return fail("Expected field '{}' at line {}", type->fields[i].name, field.pos.line);
        items.push_back(TRY(value(field_value(field), type->fields[i].type)));
      }
      return Value::from_items(TypeKind::kRecord, std::move(items));
    }
    if (head == "variant.const" && (argc == 1 || argc == 2)) {
      TRY(expect(TypeKind::kVariant, "variant"));
      for (uint32_t c = 0; c < type->cases.size(); ++c) {
        if (type->cases[c].name != arg(1)) continue;
        // A payload must be written exactly when the case has a type: `(variant.const "c")` fits
        // only a case without one. The check also keeps the code below from reading items[2] when
        // it is not there.
        if ((argc == 2) != (type->cases[c].type != nullptr)) return fail("Case '{}' at line {} has the wrong payload", arg(1), node.pos.line);
        if (argc == 1) return Value::from_case(TypeKind::kVariant, c);
        return Value::from_case(TypeKind::kVariant, c, value_list(TRY(value(node.items[2], type->cases[c].type))));
      }
      return fail("No case '{}' in the variant at line {}", arg(1), node.pos.line);
    }
    if (head == "enum.const" && argc == 1) {
      TRY(expect(TypeKind::kEnum, "enum"));
      auto at = std::find(type->labels.begin(), type->labels.end(), arg(1));
      if (at == type->labels.end()) return fail("No label '{}' in the enum at line {}", arg(1), node.pos.line);
      // An enum value is stored as the position of its label: for labels "a", "b", "c",
      // `(enum.const "c")` is case 2.
      return Value::from_case(TypeKind::kEnum, static_cast<uint32_t>(at - type->labels.begin()));
    }
    if (head == "flags.const") {
      TRY(expect(TypeKind::kFlags, "flags"));
      uint32_t bits = 0;
      for (size_t i = 1; i < node.items.size(); ++i) {
        auto at = std::find(type->labels.begin(), type->labels.end(), arg(i));
        if (at == type->labels.end()) return fail("No flag '{}' at line {}", arg(i), node.pos.line);
        // Each label owns the bit of its position. With labels "a", "b", "c", `(flags.const "a"
        // "c")` gives 1 | 4 = 5; naming a label twice changes nothing, and naming none gives 0.
        bits |= 1u << (at - type->labels.begin());
      }
      return Value::from_flags(bits);
    }
    if (head == "option.none" && argc == 0) {
      TRY(expect(TypeKind::kOption, "option"));
      // Options are stored as cases, 0 for none and 1 for some; results likewise use 0 for ok and
      // 1 for err.
      return Value::from_case(TypeKind::kOption, 0);
    }
    if (head == "option.some" && argc == 1) {
      TRY(expect(TypeKind::kOption, "option"));
      return Value::from_case(TypeKind::kOption, 1, value_list(TRY(value(node.items[1], type->element))));
    }
    if ((head == "result.ok" || head == "result.err") && argc <= 1) {
      TRY(expect(TypeKind::kResult, "result"));
      uint32_t index = head == "result.ok" ? 0 : 1;
      const component::ValTypePtr& payload = index == 0 ? type->ok : type->err;
      // Either side of a result may lack a type. The payload must then be left out, and it must be
      // present otherwise.
      if ((argc == 1) != (payload != nullptr)) return fail("'{}' at line {} has the wrong payload", head, node.pos.line);
      if (argc == 0) return Value::from_case(TypeKind::kResult, index);
      return Value::from_case(TypeKind::kResult, index, value_list(TRY(value(node.items[1], payload))));
    }
    return fail("Unsupported value form '{}' at line {}", head, node.pos.line);
  }

  // Floats compare by their bits, so that a NaN's payload counts; an expected NaN written without a
  // payload (`nan`, `nan:canonical`, `nan:arithmetic`) matches any NaN.
  static bool same(const component::Value& actual, const component::Value& expected) {
    using component::TypeKind;
    const auto& a = actual;
    const auto& b = expected;
    if (a.kind != b.kind) return false;
    if (a.kind == TypeKind::kF32) {
      uint32_t want = std::bit_cast<uint32_t>(b.f32);
      // The mask drops the sign, so an expected "-nan" also matches any NaN. Other values must
      // agree bit for bit, which makes 0.0 and -0.0 different.
      if ((want & 0x7fffffffu) == 0x7fc00000u) return std::isnan(a.f32);
      return std::bit_cast<uint32_t>(a.f32) == want;
    }
    if (a.kind == TypeKind::kF64) {
      uint64_t want = std::bit_cast<uint64_t>(b.f64);
      if ((want & 0x7fffffffffffffffull) == 0x7ff8000000000000ull) return std::isnan(a.f64);
      return std::bit_cast<uint64_t>(a.f64) == want;
    }
    // When either side holds its data in bytes, the lists are compared whole, since looking at
    // items alone would miss that data.
    if (a.kind == TypeKind::kList && (!a.bytes.empty() || !b.bytes.empty())) return a == b;
    if (a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i)
      if (!same(a.items[i], b.items[i])) return false;
    // The items have been compared above by the rules for floats. They are cleared from copies so
    // that == checks only the remaining fields; left in, a NaN among them could make equal values
    // differ.
    component::Value x = a, y = b;
    x.items.clear();
    y.items.clear();
    return x == y;
  }

  std::shared_ptr<engine::Engine> engine_;
  // Keys not met so far; report takes them out as commands run.
  std::set<std::string> known_;
  bool verbose_ = false;
  std::string label_;
  std::string source_;
  // Empty before the first component, and after the latest one was skipped or failed to load.
  // prepare then reports an error instead of calling an older component.
  std::optional<component::CompiledComponent> current_;
  std::map<std::string, component::CompiledComponent> definitions_;
  std::map<std::string, std::string> skipped_definitions_;  // name -> the feature it was skipped for
  std::optional<std::string> current_skipped_;  // the feature the latest component was skipped for
  // Declared before instance_, so that when the runner is destroyed the instance handle goes first
  // and the store after it.
  std::unique_ptr<component::Store> store_;
  // Empty until the first call after a component command; prepare fills it.
  component::InstancePtr instance_;
  std::map<std::string, int> skipped_by_feature_;
};

// Reads one key per line in the form that report builds, label and line number with a colon
// between. Text from a '#' on and trailing white space are dropped; leading spaces are kept, so an
// indented key would match nothing.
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

// Returns 0 when only listed failures occurred, 1 when the results differ from the list in either
// direction, and 2 when the run could not start: no path, no engine or a path that does not exist.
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
      // Directory iteration has no fixed order, so the files are sorted to give the same output on
      // every run. The sort is per root; the roots keep the order of the command line.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::exists(root)) {
      // A script named directly is labelled by its file name alone. The same script found as
      // sub/a.wast below a folder has the label "sub/a.wast", so an entry in the known-failure
      // list fits only one of the two ways of running it.
      files.emplace_back(root, root.filename().string());
    } else {
      fmt::print(stderr, "wast_runner: {} does not exist\n", root.string());
      return 2;
    }
  }
  // One runner serves all files, since the known-failure list and the skip counts have to carry
  // over from one to the next.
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
  // With 3 failures, all 3 known and no key left over, this is false. A fourth failure, a listed
  // command that passes or a key that was not met makes it true.
  bool unexpected = total.failed > total.known || !runner.unused_known().empty();
  return unexpected ? 1 : 0;
}
