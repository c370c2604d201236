#pragma once
// A YAML emitter with fixed settings for the files tamso-init writes: block style, 2-space steps,
// keys in the order given, strings plain where a YAML 1.2 reader (and a YAML 1.1 one for the
// boolean words) reads them back as the same text, otherwise double-quoted or as block scalars.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tamso::init {

/// One value to write. Maps keep their entries in the order given.
struct YamlNode {
  struct Binary {
    std::vector<std::uint8_t> bytes;
  };
  using Entries = std::vector<std::pair<std::string, YamlNode>>;
  using Items = std::vector<YamlNode>;
  using Value = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Binary, Entries, Items>;

  Value value;

  static YamlNode map() { return {Entries{}}; }
  static YamlNode list() { return {Items{}}; }
  /// Appends an entry to a map node.
  YamlNode& add(std::string key, YamlNode node) {
    std::get<Entries>(value).emplace_back(std::move(key), std::move(node));
    return *this;
  }
};

/// The whole text of `root` (a map) as one YAML document, every line ending with a line feed.
std::string write_yaml(const YamlNode& root);

/// How a string value is written (exposed for the tests of the scalar rules): the text that
/// follows "key:" or "- " (for a block scalar, its header, line break and body), at the given
/// content indentation.
std::string yaml_string_value(std::string_view text, int content_indent);

/// A map key as written.
std::string yaml_key(std::string_view key);

/// A double by the number rules: ".nan", ".inf", "-.inf", "0.0", shortest round-trip digits,
/// plain from 1e-5 up to 1e16, scientific ("1.0e+16") beyond.
std::string yaml_double(double value);

}  // namespace tamso::init
