#include "models/source_file.h"

#include "models/debug_text.h"
#include "support/text.h"
#include "support/try.h"

namespace tamso::models {

namespace {

// The string resolution of bindings, without the trace records that would write the secret (and
// what it resolves to) into the log. Mirrors resolve_expressions_in_str step by step.
Result<Binding> parse_binding_quietly(std::string_view text, std::size_t index) {
  const std::string_view rest = text.substr(index);
  if (!rest.starts_with("${")) return fail("Binding expressions must start with '${{'");
  char previous = 0;
  for (std::size_t i = 2; i < rest.size(); ++i) {
    if (rest[i] == '}' && previous != '\\') {
      if (i == 2) return fail("Empty binding expression");
      return Binding{rest.substr(2, i - 2), 2, i};
    }
    previous = rest[i];
  }
  return fail("Binding expressions must end with '}}'");
}

Result<DataValue> answer(const Binding& binding, DataResolver& resolver) {
  const auto colon = binding.expression.find(':');
  const std::string_view raw_namespace = colon == std::string_view::npos ? std::string_view{} : binding.expression.substr(0, colon);
  const std::string_view raw_name = colon == std::string_view::npos ? binding.expression : binding.expression.substr(colon + 1);
  auto value = TRY(resolver.resolve_value(text::trim_unicode(raw_namespace), text::trim_unicode(raw_name), std::nullopt));
  if (!value) return fail("'{}' is not a known namespace", raw_namespace);
  return std::move(*value);
}

Result<DataValue> resolve_secret(std::string_view text, DataResolver& resolver) {
  const std::string_view t = text::trim_unicode(text);
  const std::size_t first = t.find("${");
  if (first == 0 && t.find("${", 2) == std::string_view::npos) {
    const Binding binding = TRY(parse_binding_quietly(t, 0));
    DataValue value = TRY(answer(binding, resolver));
    if (binding.end + 1 == t.size()) return value;
    return DataValue::string(value.to_string() + std::string(t.substr(binding.end + 1)));
  }
  std::string built;
  std::size_t position = 0;
  for (std::size_t at = first; at != std::string_view::npos; at = t.find("${", at + 2)) {
    if (at < position) continue;  // inside a binding already replaced
    const Binding binding = TRY(parse_binding_quietly(t, at));
    built.append(t.substr(position, at - position));
    built += TRY(answer(binding, resolver)).to_string();
    position = at + binding.end + 1;
  }
  built.append(t.substr(std::min(position, t.size())));
  return DataValue::string(std::move(built));
}

Result<std::optional<std::string>> resolve_optional(const std::optional<std::string>& text, DataResolver& resolver) {
  if (!text) return std::optional<std::string>{};
  const DataValue value = TRY(resolve_expressions_in_str(*text, std::nullopt, resolver));
  if (const std::string* resolved = value.if_string()) return std::optional<std::string>(*resolved);
  return std::optional<std::string>{};
}

}  // namespace

std::string ServerAuth::to_debug_string() const {
  return fmt::format("ServerAuth {{ scheme: {}, header: {}, username: {}, secret: {} }}", detail::debug_optional(scheme),
                     detail::debug_optional(header), detail::debug_optional(username), detail::debug_quote(kRedacted));
}

Result<ServerAuth> ServerAuth::resolve_expressions(DataResolver& resolver) const {
  ServerAuth resolved;
  resolved.scheme = TRY(resolve_optional(scheme, resolver));
  resolved.header = TRY(resolve_optional(header, resolver));
  resolved.username = TRY(resolve_optional(username, resolver));
  const DataValue new_secret = TRY(resolve_secret(secret, resolver));
  if (const std::string* text = new_secret.if_string()) resolved.secret = *text;
  return resolved;
}

std::string redact_user_info(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = std::min(uri.find_first_of("/?#", authority), uri.size());
  const auto at = uri.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(uri);
  return std::string(uri.substr(0, authority)) + std::string(kRedacted) + std::string(uri.substr(at));
}

std::string SourceFile::to_debug_string() const {
  const std::optional<std::string> shown_path = path ? std::optional(path->string()) : std::nullopt;
  const std::optional<std::string> shown_uri = uri ? std::optional(redact_user_info(*uri)) : std::nullopt;
  return fmt::format("SourceFile {{ name: {}, path: {}, uri: {}, auth: {} }}", detail::debug_quote(name),
                     detail::debug_optional(shown_path), detail::debug_optional(shown_uri),
                     auth ? "Some(" + auth->to_debug_string() + ")" : "None");
}

}  // namespace tamso::models
