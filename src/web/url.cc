/*
 * Turns URL text into the stored components of a Url, writes them back as text and replaces single
 * components. Parsing cleans the input first, then a state machine reads it byte by byte plus one
 * end marker, collecting text in a shared buffer and storing finished pieces in the Url. With a
 * base, the states copy the parts that the reference leaves out before reading on. The path and
 * query setters run the same machine from a chosen state on an existing Url, while the fragment
 * setter only encodes its text.
 */
#include "web/url.h"

#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "web/percent_encoding.h"

namespace tamso::web {
namespace {

// Lies outside 0 to 255, the range of input bytes widened through unsigned char, so a byte FF is
// never taken for the end of the input.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Whether `s` starts with a drive letter that ends its segment ("c:", "c|/x", "C:?").
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Segments arrive here already percent-encoded, so an escaped dot must count as a dot too; the
// same holds for the double dot, where "%2E." equals "..".
bool is_single_dot(std::string_view s) { return s == "." || text::to_lower_ascii(s) == "%2e"; }

bool is_double_dot(std::string_view s) {
  const std::string l = text::to_lower_ascii(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Tabs and newlines go everywhere; a whole URL also loses leading and trailing C0 controls and
// spaces (a component given to a setter keeps them, encoded).
std::string preprocess(std::string_view input, bool trim) {
  while (trim && !input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (trim && !input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  // Validity is tested after the removal, because dropping a tab can join the two halves of a
  // character: C3 09 A9 becomes C3 A9, which is valid.
  return utf8::is_valid(out) ? out : utf8::lossy(out);
}

}  // namespace

// "file" is special yet has no default port, so it gives none, as an unknown scheme does.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The state machine of the basic URL parser. One instance parses one input.
class UrlParser {
 public:
  // Query, Fragment and OpaquePath append through an optional of the Url, so whoever selects one
  // of them must first set that optional to an empty string.
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
    PathStart, Path, OpaquePath, Query, Fragment,
  };

  // Fills `url` in place and keeps only a reference to it and a pointer to `base`, so both must
  // outlive run(). A state override marks a call from a setter, which changes how "?", "#" and
  // drive letters are treated.
  UrlParser(std::string input, Url& url, const Url* base, std::optional<State> state_override)
      : input_(std::move(input)), url_(url), base_(base), override_(state_override.has_value()),
        state_(state_override.value_or(State::SchemeStart)) {}

  // The loop goes one step past the last byte so that each state can finish its piece at kEof. A
  // state that wants the next one to see the same byte decrements p_, which the loop then raises
  // again. Such a step must also change the state, or the loop would not end.
  Result<void> run() {
    for (p_ = 0; p_ <= static_cast<long>(input_.size()); ++p_) {
      const int c = p_ < static_cast<long>(input_.size()) ? static_cast<unsigned char>(input_[p_]) : kEof;
      TRY(step(c));
    }
    return {};
  }

 private:
  // The text after the current byte, for lookahead; rest_from_pointer() includes the current byte.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    return static_cast<std::size_t>(p_) < input_.size() ? std::string_view(input_).substr(p_) : std::string_view();
  }
  // Reads the scheme stored so far, so its answer is only meaningful once scheme_ is set.
  bool special() const { return special_scheme(url_.scheme_); }
  bool is_path_end(int c) const { return c == kEof || c == '/' || (special() && c == '\\'); }

  Result<void> step(int c) {
    switch (state_) {
      case State::SchemeStart: return scheme_start(c);
      case State::Scheme: return scheme(c);
      case State::NoScheme: return no_scheme(c);
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        return {};
      case State::PathOrAuthority:
        // scheme() has already skipped the first slash, so a slash here is the second one and
        // starts an authority.
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return {};
      case State::Relative: return relative(c);
      case State::RelativeSlash: return relative_slash(c);
      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) ++p_;
        else --p_;
        return {};
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return {};
      case State::Authority: return authority(c);
      case State::Host: return host(c);
      case State::Port: return port(c);
      case State::File: return file(c);
      case State::FileSlash: return file_slash(c);
      case State::FileHost: return file_host(c);
      case State::PathStart: return path_start(c);
      case State::Path: return path(c);
      case State::OpaquePath: return opaque_path(c);
      case State::Query: return query(c);
      case State::Fragment:
        if (c != kEof) percent_encode_append(*url_.fragment_, std::string(1, static_cast<char>(c)), EncodeSet::Fragment);
        return {};
    }
    return {};
  }

  Result<void> scheme_start(int c) {
    if (is_alpha(c)) {
      buffer_ += lower(c);
      state_ = State::Scheme;
    } else {
      state_ = State::NoScheme;
      --p_;
    }
    return {};
  }

  Result<void> scheme(int c) {
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += lower(c);
      return {};
    }
    if (c != ':') {
      // Not a scheme after all: start over as a relative reference.
      buffer_.clear();
      state_ = State::NoScheme;
      // The loop raises this to 0, so the whole input is read again. NoScheme never leads back to
      // Scheme, so this happens once at most.
      p_ = -1;
      return {};
    }
    url_.scheme_ = std::move(buffer_);
    // A moved-from string has an unspecified value, and the next states expect an empty buffer.
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::File;
    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special()) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::PathOrAuthority;
      ++p_;
    } else {
      // Without a slash after the colon the rest is opaque: "localhost:80" has the scheme
      // "localhost" and the path "80".
      url_.opaque_path_ = "";
      state_ = State::OpaquePath;
    }
    return {};
  }

  Result<void> no_scheme(int c) {
    if (base_ == nullptr) return fail("relative URL without a base");
    // An opaque path has no segments to resolve against, so just a fragment can be applied to it.
    if (base_->has_opaque_path() && c != '#') return fail("relative URL with a cannot-be-a-base base");
    if (base_->has_opaque_path()) {
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      url_.fragment_ = "";
      state_ = State::Fragment;
      return {};
    }
    state_ = base_->scheme_ == "file" ? State::File : State::Relative;
    --p_;
    return {};
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  Result<void> relative(int c) {
    // Must come before the test below, because special() looks at the scheme of the new URL.
    url_.scheme_ = base_->scheme_;
    if (c == '/' || (special() && c == '\\')) {
      state_ = State::RelativeSlash;
      return {};
    }
    copy_authority_from_base();
    url_.segments_ = base_->segments_;
    // An empty reference stops here and yields the base without its fragment. "?" keeps the path
    // but replaces the query; "#" keeps both.
    url_.query_ = base_->query_;
    if (c == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else if (c != kEof) {
      url_.query_.reset();
      // Drops the last segment of the base, its file name: "../x" against "/a/b/c" starts from
      // "/a/b", then ".." leaves "/a" and the result is "/a/x".
      shorten_path();
      state_ = State::Path;
      --p_;
    }
    return {};
  }

  Result<void> relative_slash(int c) {
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      // The base's segments are not copied, so a reference such as "/x" starts at the root of the
      // same host.
      copy_authority_from_base();
      state_ = State::Path;
      --p_;
    }
    return {};
  }

  Result<void> authority(int c) {
    if (c == '@') {
      // An earlier "@" turned out to belong to the credentials, so it is put back in encoded form:
      // "a@b@h" gives the username "a%40b" and the host "h".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (const char b : buffer_) {
        // Only the first colon separates username from password. The flag outlives this call, so
        // text before a later "@" still joins the password: "a:b@c@h" gives the password "b%40c".
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_append(password_token_seen_ ? url_.password_ : url_.username_, std::string_view(&b, 1),
                              EncodeSet::Userinfo);
      }
      buffer_.clear();
    } else if (is_path_end(c) || c == '?' || c == '#') {
      if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
      p_ -= static_cast<long>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Result<void> host(int c) {
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one starts the
    // port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("empty host");
      url_.host_ = TRY(Host::parse(buffer_, special()));
      buffer_.clear();
      state_ = State::Port;
    } else if (is_path_end(c) || c == '?' || c == '#') {
      --p_;
      if (special() && buffer_.empty()) return fail("empty host");
      url_.host_ = TRY(Host::parse(buffer_, special()));
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  Result<void> port(int c) {
    if (is_digit(c)) {
      buffer_ += static_cast<char>(c);
      return {};
    }
    if (!(is_path_end(c) || c == '?' || c == '#')) return fail("invalid port number");
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (const char d : buffer_) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        // Checked after each digit, so the value stays below 655360 and cannot overflow, however
        // many digits follow. Leading zeros are harmless: "0080" is 80.
        if (value > 65535) return fail("invalid port number");
      }
      const auto port = static_cast<std::uint16_t>(value);
      url_.port_ = default_port(url_.scheme_) == port ? std::nullopt : std::optional(port);
      buffer_.clear();
    }
    state_ = State::PathStart;
    --p_;
    return {};
  }

  Result<void> file(int c) {
    url_.scheme_ = "file";
    url_.host_ = Host::empty();
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
    } else if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.segments_ = base_->segments_;
      url_.query_ = base_->query_;
      if (c == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (c != kEof) {
        url_.query_.reset();
        if (!starts_with_windows_drive_letter(rest_from_pointer())) shorten_path();
        else url_.segments_.clear();
        state_ = State::Path;
        --p_;
      }
    } else {
      state_ = State::Path;
      --p_;
    }
    return {};
  }

  Result<void> file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return {};
    }
    if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->segments_.empty() &&
          is_normalized_windows_drive_letter(base_->segments_.front())) {
        url_.segments_.push_back(base_->segments_.front());
      }
    }
    state_ = State::Path;
    --p_;
    return {};
  }

  Result<void> file_host(int c) {
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_ += static_cast<char>(c);
      return {};
    }
    --p_;
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // The "host" is a drive letter: it stays in the buffer as the first path segment.
      state_ = State::Path;
    } else if (buffer_.empty()) {
      url_.host_ = Host::empty();
      state_ = State::PathStart;
    } else {
      Host host = TRY(Host::parse(buffer_, true));
      url_.host_ = host.serialized() == "localhost" ? Host::empty() : std::move(host);
      buffer_.clear();
      state_ = State::PathStart;
    }
    return {};
  }

  Result<void> path_start(int c) {
    if (special()) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --p_;
    } else if (!override_ && c == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (!override_ && c == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else if (c != kEof) {
      state_ = State::Path;
      if (c != '/') --p_;
    } else if (override_ && !url_.host_) {
      url_.segments_.emplace_back();
    }
    return {};
  }

  Result<void> path(int c) {
    const bool terminator = is_path_end(c) || (!override_ && (c == '?' || c == '#'));
    if (!terminator) {
      percent_encode_append(buffer_, std::string(1, static_cast<char>(c)), EncodeSet::Path);
      return {};
    }
    const bool slash = c == '/' || (special() && c == '\\');
    if (is_double_dot(buffer_)) {
      shorten_path();
      // Dots that end the path leave a trailing slash: "/a/b/.." shortens to "/a" and gains an
      // empty segment, giving "/a/". Followed by a slash, they add nothing.
      if (!slash) url_.segments_.emplace_back();
    } else if (is_single_dot(buffer_)) {
      if (!slash) url_.segments_.emplace_back();
    } else {
      // Stores the drive letter with a colon, the form that shorten_path() and file_slash() look
      // for.
      if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.segments_.push_back(buffer_);
    }
    buffer_.clear();
    if (c == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    }
    return {};
  }

  Result<void> opaque_path(int c) {
    if (c == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else if (c != kEof) {
      percent_encode_append(*url_.opaque_path_, std::string(1, static_cast<char>(c)), EncodeSet::C0Control);
    }
    return {};
  }

  Result<void> query(int c) {
    if ((!override_ && c == '#') || c == kEof) {
      // Encoding waits for the end of the query, and its set depends on whether the scheme is
      // special. Under an override "#" does not end the query but is collected as data.
      percent_encode_append(*url_.query_, buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      buffer_.clear();
      if (c == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return {};
  }

  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path.front())) return;
    if (!path.empty()) path.pop_back();
  }

  // Owned by the parser, since remaining() and rest_from_pointer() return views into it.
  std::string input_;
  Url& url_;
  const Url* base_;
  bool override_;
  State state_;
  long p_ = 0;
  // Holds the unfinished scheme, credentials, host, port, path segment or query; a state that
  // completes its piece empties it for the next, except for a drive letter found in place of a
  // file host.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Result<Url> Url::parse(std::string_view input) {
  Url url;
  // A failure returns from here, so a half-filled Url never reaches the caller.
  TRY(UrlParser(preprocess(input, true), url, nullptr, std::nullopt).run());
  return url;
}

Result<Url> Url::parse(std::string_view input, const Url& base) {
  Url url;
  TRY(UrlParser(preprocess(input, true), url, &base, std::nullopt).run());
  return url;
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::optional<std::uint16_t> Url::port_or_known_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : segments_) {
    // A slash precedes each segment, so one empty segment gives "/" and no segments give "".
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host_->serialized();
    if (port_) out += fmt::format(":{}", *port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_.front().empty()) {
    // Keeps "web+demo:/.//p" from reading back as a URL with host "p".
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

void Url::set_path(std::string_view path) {
  if (has_opaque_path()) return;
  // The parser only appends segments, so the old ones must go first.
  segments_.clear();
  std::string input = preprocess(path, false);
  // The parser's state override keeps "?" and "#" inside the path.
  const auto ignored = UrlParser(std::move(input), *this, nullptr, UrlParser::State::PathStart).run();
  if (!ignored) ignore_error(ignored.error(), "the path states never fail");
}

void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    query_.reset();
    return;
  }
  // Copies the text before query_ is overwritten, so the argument may be a view of the present
  // query.
  std::string input = preprocess(*query, false);
  query_ = "";
  const auto ignored = UrlParser(std::move(input), *this, nullptr, UrlParser::State::Query).run();
  if (!ignored) ignore_error(ignored.error(), "the query state never fails");
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (!fragment) {
    fragment_.reset();
    return;
  }
  const std::string input = preprocess(*fragment, false);
  // Nothing can end a fragment, so encoding the text in one call does what the Fragment state does
  // byte by byte.
  fragment_ = percent_encode(input, EncodeSet::Fragment);
}

}  // namespace tamso::web
