// YAML settings through libfyaml, typed by the YAML 1.2 core schema.
#include <libfyaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "config/detail/format_readers.h"
#include "yaml/reader.h"

namespace tamso::config::detail {

namespace {

struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct DocumentDeleter {
  void operator()(fy_document* document) const { fy_document_destroy(document); }
};

// Collected errors are read back instead of printed: a library never writes to the console.
void discard_output(fy_diag*, void*, const char*, size_t) {}

std::unique_ptr<fy_diag, DiagDeleter> make_diag() {
  fy_diag_cfg config;
  fy_diag_cfg_default(&config);
  config.fp = nullptr;
  config.output_fn = discard_output;
  config.colorize = false;
  std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&config));
  if (diag) fy_diag_set_collect_errors(diag.get(), true);
  return diag;
}

bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

std::optional<nlohmann::json> integer(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (digits.starts_with('-') || digits.starts_with('+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.starts_with("0x") && !negative && text.front() != '+') {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.starts_with("0o") && !negative && text.front() != '+') {
    base = 8;
    digits.remove_prefix(2);
  }
  const std::string_view allowed = base == 16 ? "0123456789abcdefABCDEF" : base == 8 ? "01234567" : "0123456789";
  if (!all_of(digits, allowed)) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc()) return std::nullopt;  // beyond 64 bits: read as a float below
  if (!negative) return nlohmann::json(magnitude);
  constexpr auto kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (magnitude > kLimit) return std::nullopt;
  if (magnitude == kLimit) return nlohmann::json(std::numeric_limits<std::int64_t>::min());
  return nlohmann::json(-static_cast<std::int64_t>(magnitude));
}

std::optional<nlohmann::json> real(std::string_view text) {
  std::string_view body = text;
  const bool negative = body.starts_with('-');
  if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return nlohmann::json(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  }
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return nlohmann::json(std::numeric_limits<double>::quiet_NaN());
  // [0-9]+(.[0-9]*)? or .[0-9]+, then an optional exponent.
  if (body.empty() || body.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
  const std::string normal = body.starts_with('.') ? "0" + std::string(body) : std::string(body);
  double value = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (end != normal.data() + normal.size() || ec == std::errc::invalid_argument) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  return nlohmann::json(negative ? -value : value);
}

nlohmann::json plain_scalar(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  if (auto value = integer(text)) return *value;
  if (auto value = real(text)) return *value;
  return std::string(text);
}

std::string too_deep_message() { return fmt::format("values are nested deeper than {} levels", kMaxNesting); }

// The first collection of `node` that lies inside more than kMaxNesting collections (`depth`
// counts `node` itself when it is one). The reader bounds the tree, so the recursion is bounded.
const yaml::Node* too_deep(const yaml::Node& node, std::size_t depth) {
  if (const auto* tagged = node.if_tagged()) return too_deep(tagged->inner, depth);
  const bool collection = node.if_sequence() != nullptr || node.if_mapping() != nullptr;
  if (collection && depth > static_cast<std::size_t>(kMaxNesting)) return &node;
  if (const auto* items = node.if_sequence()) {
    for (const auto& item : *items) {
      if (const auto* found = too_deep(item, depth + 1)) return found;
    }
  } else if (const auto* mapping = node.if_mapping()) {
    for (const auto& entry : mapping->entries()) {
      if (const auto* found = too_deep(entry.key, depth + 1)) return found;
      if (const auto* found = too_deep(entry.value, depth + 1)) return found;
    }
  }
  return nullptr;
}

class Converter {
 public:
  // `depth` counts the collections around `node`, `node` included when it is one; `via` is the
  // last alias followed on the way, where a fault that aliases cause is reported.
  Result<nlohmann::json> convert(fy_node* node, int depth, fy_node* via = nullptr) {
    if (++nodes_ > kMaxNodes) return fail("the document expands to more than {} values", kMaxNodes);
    if (fy_node_is_alias(node)) {
      fy_node* target = fy_node_resolve_alias(node);
      if (target == nullptr) return fail("an alias names no anchor or refers to itself");
      return convert(target, depth, node);
    }
    if (fy_node_get_type(node) != FYNT_SCALAR && depth > kMaxNesting) {
      const fy_mark* mark = via == nullptr ? nullptr : fy_token_start_mark(fy_node_get_scalar_token(via));
      if (mark == nullptr) return fail("{}", too_deep_message());
      return fail("line {}, column {}: {}", mark->line + 1, mark->column + 1, too_deep_message());
    }
    switch (fy_node_get_type(node)) {
      case FYNT_SCALAR: return scalar(node);
      case FYNT_SEQUENCE: {
        nlohmann::json array = nlohmann::json::array();
        void* iter = nullptr;
        while (fy_node* item = fy_node_sequence_iterate(node, &iter)) {
          auto value = convert(item, depth + 1, via);
          if (!value) return value;
          array.push_back(std::move(*value));
        }
        return array;
      }
      case FYNT_MAPPING: {
        nlohmann::json object = nlohmann::json::object();
        void* iter = nullptr;
        while (fy_node_pair* pair = fy_node_mapping_iterate(node, &iter)) {
          auto key = convert(fy_node_pair_key(pair), depth + 1, via);
          if (!key) return key;
          auto key_text = key_name(*key);
          if (!key_text) return fail("mapping keys must be scalars");
          auto value = convert(fy_node_pair_value(pair), depth + 1, via);
          if (!value) return value;
          object[*key_text] = std::move(*value);
        }
        return object;
      }
    }
    return nlohmann::json(nullptr);
  }

 private:
  static constexpr std::size_t kMaxNodes = 1'000'000;

  static Result<nlohmann::json> scalar(fy_node* node) {
    size_t length = 0;
    const char* data = fy_node_get_scalar(node, &length);
    const std::string_view text(data == nullptr ? "" : data, data == nullptr ? 0 : length);
    size_t tag_length = 0;
    const char* tag_data = fy_node_get_tag(node, &tag_length);
    const std::string_view tag(tag_data == nullptr ? "" : tag_data, tag_data == nullptr ? 0 : tag_length);
    if (fy_node_get_style(node) != FYNS_PLAIN || tag == "!!str" || tag.ends_with(":str")) return std::string(text);
    return plain_scalar(text);
  }

  static std::optional<std::string> key_name(const nlohmann::json& key) {
    switch (key.type()) {
      case nlohmann::json::value_t::string: return key.get<std::string>();
      case nlohmann::json::value_t::null: return std::string("null");
      case nlohmann::json::value_t::boolean:
      case nlohmann::json::value_t::number_integer:
      case nlohmann::json::value_t::number_unsigned:
      case nlohmann::json::value_t::number_float: return key.dump();
      default: return std::nullopt;
    }
  }

  std::size_t nodes_ = 0;
};

}  // namespace

Result<nlohmann::json> parse_yaml(std::string_view text) {
  // libfyaml 0.7.12 can crash while cleaning up after some syntax errors (a tab indenting a block
  // entry), and the document builder cleans up inside. The span reader survives those errors, so
  // it checks the text first; the builder below only ever sees text that parses.
  const auto checked = yaml::read_documents(text);
  if (!checked) {
    const yaml::ReadError& error = checked.error();
    return fail("line {}, column {}: {}", error.mark.line, error.mark.column, error.message);
  }
  for (const auto& document : *checked) {
    if (const auto* deep = too_deep(document, 1)) {
      return fail("line {}, column {}: {}", deep->span().start.line, deep->span().start.column, too_deep_message());
    }
  }
  auto diag = make_diag();
  if (!diag) return fail("the YAML reader could not be set up");
  fy_parse_cfg config{};
  // The check above bounds the nesting at kMaxNesting, so the builder's own lower limit is lifted.
  config.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_DISABLE_DEPTH_LIMIT);
  config.diag = diag.get();
  std::unique_ptr<fy_document, DocumentDeleter> document(
      fy_document_build_from_string(&config, text.data(), text.size()));
  if (!document) {
    void* iter = nullptr;
    if (fy_diag_error* error = fy_diag_errors_iterate(diag.get(), &iter)) {
      // The collected positions are counted from 1 already.
      return fail("line {}, column {}: {}", error->line, error->column, error->msg ? error->msg : "error");
    }
    return nlohmann::json(nullptr);  // a stream without a document: nothing is set
  }
  fy_node* root = fy_document_root(document.get());
  if (root == nullptr) return nlohmann::json(nullptr);
  return Converter().convert(root, 1);
}

}  // namespace tamso::config::detail
