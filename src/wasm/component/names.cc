/*
 * Validates the names of component imports and exports, and decides when two names count as the
 * same. `check_import_name` and `check_export_name` pick a grammar by prefix and punctuation, then
 * hand shrinking views of the text to helpers, which stop at the first violation. The helpers also
 * take the full `name`, used only so that errors can quote it whole. Labels and versions come down
 * to `is_label` and `is_semver`. `canonical_name` and `same_canonical_name` assume nothing about
 * validity and just normalise and compare. No state is kept between calls.
 */
#include "wasm/component/names.h"

#include "support/try.h"

namespace tamso::wasm::component {

namespace {

// Plain ASCII ranges rather than <cctype>: the result does not depend on the locale, and a
// negative `char` is simply in no range.
bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_lower(char c) { return upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// `words`: lowercase words joined by '-', the first starting with a letter.
Result<void> check_words(std::string_view text, std::string_view name) {
  // `is_label` rejects mixed case, so "myPkg" lands here; looking for a capital first gives the
  // more precise error before falling back to the kebab-case one.
  if (text.empty() || !is_label(text)) {
    for (char c : text)
      if (upper(c)) return fail("Name '{}': character '{}' is not lowercase in package name/namespace '{}'", name, c, text);
    return fail("Name '{}': '{}' is not in kebab case", name, text);
  }
  // Still needed after `is_label` has passed, because that accepts words wholly in capitals:
  // "MY-pkg" is a label but not a package name.
  for (char c : text)
    if (upper(c)) return fail("Name '{}': character '{}' is not lowercase in package name/namespace '{}'", name, c, text);
  return {};
}

// `namespace:package` at the start of `text`; answers what follows.
Result<std::string_view> package_path(std::string_view text, std::string_view name) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return fail("Name '{}': failed to find the ':' after the namespace", name);
  TRY(check_words(text.substr(0, colon), name));
  std::string_view rest = text.substr(colon + 1);
  size_t end = rest.find_first_of("/@:>");
  std::string_view package = rest.substr(0, end);
  TRY(check_words(package, name));
  rest.remove_prefix(package.size());
  // A second ':' would mean nested namespaces or packages ("a:b:c"), which are refused.
  if (!rest.empty() && rest[0] == ':') return fail("Name '{}': expected '/' after package name", name);
  return rest;
}

// A dot-separated list of non-empty identifiers of [0-9A-Za-z-]; numeric ones without leading zeros when
// `numeric_rule` is set (pre-release).
bool semver_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches a leading, trailing or doubled dot; after a trailing one, `start` equals the size
    // and `substr` gives an empty view.
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!(digit(c) || lower(c) || upper(c) || c == '-')) return false;
      if (!digit(c)) all_digits = false;
    }
    // With the rule on, "01" fails while "0" and "0a" pass; build metadata is checked with it off,
    // so "01" is fine there.
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool semver_number(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!digit(c)) return false;
  // Digits are never converted to an integer, so a component of any length passes without
  // overflow. "0" and "10" pass, "01" does not.
  return text.size() == 1 || text[0] != '0';
}

bool is_base64(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && (lower(text[n]) || upper(text[n]) || digit(text[n]) || text[n] == '+' || text[n] == '/')) ++n;
  // At least one alphabet character must come before the padding, so "==" alone fails.
  if (n == 0) return false;
  size_t pad = text.size() - n;
  if (pad > 2) return false;
  for (size_t i = n; i < text.size(); ++i)
    if (text[i] != '=') return false;
  return true;
}

// `integrity=<...>`: space-separated `alg-base64(?options)`.
Result<void> check_hash(std::string_view text, std::string_view name) {
  constexpr std::string_view kPrefix = "integrity=<";
  if (!text.starts_with(kPrefix)) return fail("Name '{}': expected 'integrity=<'", name);
  text.remove_prefix(kPrefix.size());
  size_t close = text.find('>');
  if (close == std::string_view::npos) return fail("Name '{}': failed to find '>'", name);
  if (close + 1 != text.size()) return fail("Name '{}': trailing characters found: '{}'", name, text.substr(close + 1));
  std::string_view body = text.substr(0, close);
  bool any = false;
  for (size_t at = 0; at < body.size();) {
    // Spaces are skipped one at a time, so leading, trailing and repeated ones are tolerated; a
    // body of nothing else leaves `any` false and fails at the end.
    if (body[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = body.find(' ', at);
    std::string_view item = body.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Leaves `at` on the separating space or at the end of the body. An item starts with a
    // non-space and so is never empty, which guarantees progress.
    at += item.size();
    any = true;
    size_t dash = item.find('-');
    if (dash == std::string_view::npos) return fail("Name '{}': expected '-' after hash algorithm", name);
    std::string_view algorithm = item.substr(0, dash);
    if (algorithm != "sha256" && algorithm != "sha384" && algorithm != "sha512")
      return fail("Name '{}': unrecognized hash algorithm '{}'", name, algorithm);
    std::string_view value = item.substr(dash + 1);
    // Options after '?' are dropped unchecked: "sha256-abc=?x" tests only "abc=". Without a '?',
    // `find` gives npos and the whole value is kept.
    value = value.substr(0, value.find('?'));
    if (!is_base64(value)) return fail("Name '{}': '{}' is not valid base64", name, value);
  }
  if (!any) return fail("Name '{}': integrity hash cannot be empty", name);
  return {};
}

// `@*`, `@{>=v}`, `@{<v}` or `@{>=v <v}` after `unlocked-dep=<pkg`.
Result<void> check_range(std::string_view text, std::string_view name) {
  if (text == "*") return {};
  // Since the first and last characters must differ, text that passes has at least two, and the
  // `size() - 2` below cannot wrap around.
  if (text.empty() || text[0] != '{' || text.back() != '}') return fail("Name '{}': expected '{{' at '{}'", name, text);
  std::string_view inside = text.substr(1, text.size() - 2);
  auto bound = [&](std::string_view part) -> Result<void> {
    // Callers have already matched ">=" or "<", so dropping one character in the second case
    // removes exactly the '<'.
    std::string_view version = part.starts_with(">=") ? part.substr(2) : part.substr(1);
    if (!is_semver(version)) return fail("Name '{}': '{}' is not a valid semver", name, version);
    return {};
  };
  if (inside.starts_with(">=")) {
    size_t space = inside.find(' ');
    if (space == std::string_view::npos) return bound(inside);
    // With a space present both bounds are required, lower first: "{>=1.0.0 <2.0.0}" checks
    // "1.0.0", then "2.0.0".
    TRY(bound(inside.substr(0, space)));
    std::string_view upper_bound = inside.substr(space + 1);
    if (!upper_bound.starts_with("<")) return fail("Name '{}': '{}' is not a valid semver", name, upper_bound);
    return bound(upper_bound);
  }
  if (inside.starts_with("<")) return bound(inside);
  return fail("Name '{}': expected '>=' or '<' at start of version range", name);
}

Result<void> check_dependency(std::string_view text, std::string_view name, bool locked) {
  if (text.empty() || text[0] != '<') return fail("Name '{}': expected '<' at '{}'", name, text);
  text.remove_prefix(1);
  std::string_view rest = TRY(package_path(text, name));
  // A version range holds '>' itself: its closing '}' comes first.
  size_t close = rest.find('>', !locked && rest.starts_with("@{") ? rest.find('}') : 0);
  // For "@{>=1.0.0}>" the search starts at the '}' (index 9) and finds the '>' at 10, not the one
  // at 2. If the '}' is missing, it starts from npos, finds nothing and ends here.
  if (close == std::string_view::npos) return fail("Name '{}': expected '>' at ''", name);
  std::string_view version = rest.substr(0, close);
  if (!version.empty()) {
    // `package_path` may have stopped at '/', so "a:b/c" is turned down here: a dependency names a
    // package, not an interface. An empty version is accepted.
    if (version[0] != '@') return fail("Name '{}': trailing characters found: '{}'", name, version);
    version.remove_prefix(1);
    if (locked) {
      if (!is_semver(version)) return fail("Name '{}': '{}' is not a valid semver", name, version);
    } else {
      TRY(check_range(version, name));
    }
  }
  std::string_view after = rest.substr(close + 1);
  if (after.empty()) return {};
  // Only a locked dependency may carry a hash; after an unlocked one, any text following '>' is an
  // error.
  if (locked && after[0] == ',') return check_hash(after.substr(1), name);
  return fail("Name '{}': trailing characters found: '{}'", name, after);
}

Result<void> check_url(std::string_view text, std::string_view name) {
  if (text.empty() || text[0] != '<') return fail("Name '{}': expected '<' at '{}'", name, text);
  text.remove_prefix(1);
  size_t close = text.find('>');
  if (close == std::string_view::npos) return fail("Name '{}': failed to find '>'", name);
  // Apart from this ban on '<', the URL text is not examined, and an empty one passes.
  if (text.substr(0, close).find('<') != std::string_view::npos) return fail("Name '{}': url cannot contain '<'", name);
  std::string_view after = text.substr(close + 1);
  if (after.empty()) return {};
  if (after[0] == ',') return check_hash(after.substr(1), name);
  return fail("Name '{}': trailing characters found: '{}'", name, after);
}

// `1`, `0.2`, `0.0.3`, `0.0.0`: the shortened versions of canonical interface names.
bool is_canon_version(std::string_view text) {
  if (text == "0.0.0") return true;
  // The longer prefix must be tried first. "0.0.3" leaves "3" and "0.2" leaves "2"; "0" and "0.0"
  // both leave "0" and are refused, and "1.2" fails because a dot remains.
  if (text.starts_with("0.0.")) text.remove_prefix(4);
  else if (text.starts_with("0.")) text.remove_prefix(2);
  return semver_number(text) && text != "0";
}

// `ns:pkg/iface` with an optional `@version`.
Result<void> check_interface(std::string_view name) {
  std::string_view rest = TRY(package_path(name, name));
  if (rest.empty() || rest[0] != '/') return fail("Name '{}': expected '/' after package name", name);
  rest.remove_prefix(1);
  size_t at = rest.find('@');
  std::string_view iface = rest.substr(0, at);
  size_t slash = iface.find('/');
  if (slash != std::string_view::npos)
    return fail("Name '{}': trailing characters found: '{}'", name, iface.substr(slash));
  if (!is_label(iface)) return fail("Name '{}': '{}' is not in kebab case", name, iface);
  // Everything after the first '@' is the version, either full semver ("0.2.6") or the shortened
  // form ("0.2").
  if (at != std::string_view::npos && !is_semver(rest.substr(at + 1)) && !is_canon_version(rest.substr(at + 1)))
    return fail("Name '{}': '{}' is not a valid semver", name, rest.substr(at + 1));
  return {};
}

Result<void> check_plain(std::string_view name) {
  std::string_view rest = name;
  auto two_labels = [&](std::string_view text) -> Result<void> {
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return fail("Name '{}': failed to find '.' character", name);
    // Splitting at the first dot is enough: in "a.b.c" the second part is "b.c", and a dot is not
    // allowed in a label.
    if (!is_label(text.substr(0, dot)) || !is_label(text.substr(dot + 1)))
      return fail("Name '{}': '{}' is not in kebab case", name, text);
    return {};
  };
  if (rest.starts_with("[constructor]")) {
    // Unlike the other two prefixes, a constructor carries one label, so it falls through to the
    // check that ordinary names get.
    rest.remove_prefix(13);
  } else if (rest.starts_with("[method]")) {
    return two_labels(rest.substr(8));
  } else if (rest.starts_with("[static]")) {
    return two_labels(rest.substr(8));
  }
  if (!is_label(rest)) return fail("Name '{}': '{}' is not in kebab case", name, rest);
  return {};
}

Result<void> check_export(std::string_view name) {
  // A ':' marks an interface name. Bracketed names go to `check_plain` even with a ':', where the
  // label check rejects it.
  if (name.find(':') != std::string_view::npos && !name.starts_with("[")) return check_interface(name);
  return check_plain(name);
}

}  // namespace

bool is_label(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t dash = text.find('-', start);
    std::string_view fragment = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (fragment.empty()) return false;
    // Only the first word must start with a letter: "a-1" is a label, "1-a" is not.
    if (first && !lower(fragment[0]) && !upper(fragment[0])) return false;
    bool has_lower = false, has_upper = false;
    for (char c : fragment) {
      if (lower(c)) has_lower = true;
      else if (upper(c)) has_upper = true;
      else if (!digit(c)) return false;
    }
    // Case is judged per word, so "get-URL2" passes and "getUrl" fails.
    if (has_lower && has_upper) return false;
    if (dash == std::string_view::npos) return true;
    start = dash + 1;
    first = false;
  }
}

bool is_semver(std::string_view text) {
  size_t end = text.find_first_of("-+");
  std::string_view core = text.substr(0, end);
  size_t a = core.find('.');
  if (a == std::string_view::npos) return false;
  size_t b = core.find('.', a + 1);
  if (b == std::string_view::npos) return false;
  if (!semver_number(core.substr(0, a)) || !semver_number(core.substr(a + 1, b - a - 1)) ||
      !semver_number(core.substr(b + 1)))
    return false;
  if (end == std::string_view::npos) return true;
  std::string_view tail = text.substr(end);
  std::string_view build;
  if (tail[0] == '-') {
    size_t plus = tail.find('+');
    // `plus` is an index into `tail`, whose first character is the '-', hence the length `plus -
    // 1`: "-rc.1+b.5" has it at 5 and gives "rc.1". A bare "1.0.0-" gives an empty list and fails.
    if (!semver_identifiers(tail.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1), true))
      return false;
    if (plus == std::string_view::npos) return true;
    build = tail.substr(plus + 1);
  } else {
    build = tail.substr(1);
  }
  return semver_identifiers(build, false);
}

Result<void> check_import_name(std::string_view name) {
  if (name.starts_with("unlocked-dep=")) return check_dependency(name.substr(13), name, false);
  if (name.starts_with("locked-dep=")) return check_dependency(name.substr(11), name, true);
  if (name.starts_with("url=")) return check_url(name.substr(4), name);
  // Passes the whole name, since `check_hash` strips the "integrity=<" prefix itself.
  if (name.starts_with("integrity=")) return check_hash(name, name);
  // Must follow the prefix tests, as the accepted dependency, URL and integrity forms all contain
  // '='.
  if (name.find('=') != std::string_view::npos) return fail("Name '{}' is not a valid extern name", name);
  return check_export(name);
}

Result<void> check_export_name(std::string_view name) {
  if (name.find('=') != std::string_view::npos) return fail("Name '{}' is not a valid export name", name);
  return check_export(name);
}

std::string canonical_name(std::string_view name) {
  // Dependency, URL and integrity names are compared as they stand.
  if (name.find('=') != std::string_view::npos) return std::string(name);
  std::string out;
  for (char c : name) out += to_lower(c);
  for (std::string_view prefix : {"[method]", "[static]"}) {
    if (out.starts_with(prefix)) {
      std::string rest = out.substr(prefix.size());
      size_t dot = rest.find('.');
      // "[method]a.b" and "[static]a.b" both become "a.b", so they clash; "[method]a.a" becomes
      // "a" and clashes with the plain name "a". "[constructor]a" keeps its prefix and stays
      // distinct from "a".
      if (dot != std::string::npos && rest.substr(0, dot) == rest.substr(dot + 1)) return rest.substr(0, dot);
      return rest;
    }
  }
  return out;
}

bool same_canonical_name(std::string_view a, std::string_view b) {
  // For names with neither a leading '[' nor a '=', `canonical_name` only lowercases, so they can
  // be compared in place without building strings. A new rewriting rule there must be excluded
  // here too, or the two functions would disagree.
  auto plain = [](std::string_view n) { return !n.starts_with('[') && n.find('=') == std::string_view::npos; };
  if (!plain(a) || !plain(b)) return canonical_name(a) == canonical_name(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

}  // namespace tamso::wasm::component
