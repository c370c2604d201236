/*
 * Turns the bindings in a source's credentials into concrete text and renders sources and
 * credentials for diagnostics. The optional fields go through one lenient helper, while the secret
 * takes a stricter path of its own: it must become text or the whole resolution fails. Both
 * diagnostic forms leave the secret's value out.
 */
#include "models/source_file.h"

#include "models/debug_text.h"
#include "support/secrets.h"
#include "support/try.h"

namespace tamso::models {

namespace {

// Gives none for an absent field without calling the resolver, and also none when the result is
// not a String, so a scheme that resolves to a number is dropped rather than turned into text.
Result<std::optional<std::string>> resolve_optional(const std::optional<std::string>& text, DataResolver& resolver) {
  if (!text) return std::optional<std::string>{};
  const DataValue value = TRY(resolve_expressions_in_str(*text, std::nullopt, resolver));
  if (const std::string* resolved = value.if_string()) return std::optional<std::string>(*resolved);
  return std::optional<std::string>{};
}

}  // namespace

std::string ServerAuth::to_debug_string() const {
  return fmt::format("ServerAuth {{ scheme: {}, header: {}, username: {}, secret: {} }}", detail::debug_optional(scheme),
                     detail::debug_optional(header), detail::debug_optional(username), detail::debug_quote(kRedactedText));
}

Result<ServerAuth> ServerAuth::resolve_expressions(DataResolver& resolver) const {
  ServerAuth resolved;
  resolved.scheme = TRY(resolve_optional(scheme, resolver));
  resolved.header = TRY(resolve_optional(header, resolver));
  resolved.username = TRY(resolve_optional(username, resolver));
  // Quiet: trace records would write the secret, and what it resolves to, into the log.
  const DataValue new_secret = TRY(resolve_expressions_in_str(secret, std::nullopt, resolver, BindingTrace::Quiet));
  // Points into new_secret, so that value has to stay alive until the copy below.
  const std::string* text = new_secret.if_string();
  // Anything else would send the request without credentials. The value itself is never shown.
  if (text == nullptr) return fail("the secret does not resolve to text");
  resolved.secret = *text;
  return resolved;
}


std::string SourceFile::to_debug_string() const {
  const std::optional<std::string> shown_path = path ? std::optional(path->string()) : std::nullopt;
  const std::optional<std::string> shown_uri = uri ? std::optional(redact_secrets(*uri)) : std::nullopt;
  return fmt::format("SourceFile {{ name: {}, path: {}, uri: {}, auth: {} }}", detail::debug_quote(name),
                     detail::debug_optional(shown_path), detail::debug_optional(shown_uri),
                     auth ? "Some(" + auth->to_debug_string() + ")" : "None");
}

}  // namespace tamso::models
