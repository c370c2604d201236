/*
 * Reads text into a tree of lists, strings and atoms in a single pass, without recursion: run()
 * keeps a stack of the lists still open and appends each finished token to the innermost one. The
 * helpers share the cursor pos_ and move it only through advance(), which keeps offset, line and
 * column in step. White space and comments must be skipped before each token, since "(;" would
 * otherwise be taken for a list. The first error ends the reading.
 */
#include "wasm/text/sexpr.h"

#include "support/try.h"
#include "support/utf8.h"

namespace tamso::wasm::text {

bool Node::is_form(std::string_view head) const {
  return kind == Kind::kList && !items.empty() && items[0].is_keyword(head);
}

// Matches `(core module ...)` for the head "module"; the size test makes a bare `(core)` false
// instead of reading past its end.
bool Node::is_core_form(std::string_view head) const {
  return kind == Kind::kList && items.size() >= 2 && items[0].is_keyword("core") && items[1].is_keyword(head);
}

namespace {

// Printable ASCII except space and the delimiters below. Bytes from 0x80 up are refused, so other
// characters can appear only in strings and comments.
bool is_idchar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"': case ',': case ';': case '(': case ')': case '[': case ']': case '{': case '}': return false;
    default: return true;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  Result<std::vector<Node>> run() {
    // Stands for the top level of the text: it has no parentheses of its own, and its items become
    // the result.
    Node root;
    root.kind = Node::Kind::kList;
    std::vector<Node*> open{&root};
    while (true) {
      TRY(skip_space());
      if (at_end()) break;
      char c = src_[pos_.offset];
      if (c == '(') {
        // `open` also counts the root, so exactly kMaxNesting lists may be open at once: with a
        // limit of 3, the fourth '(' fails. This also bounds the recursion when the tree is
        // destroyed.
        if (open.size() > kMaxNesting) return fail_at(pos_, "Lists nest deeper than {} levels", kMaxNesting);
        Node list;
        list.kind = Node::Kind::kList;
        list.pos = pos_;
        advance();
        open.back()->items.push_back(std::move(list));
        // This pointer into the parent's vector stays valid because the parent gets no new item,
        // and so cannot reallocate, until this list is popped.
        open.push_back(&open.back()->items.back());
      } else if (c == ')') {
        if (open.size() == 1) return fail_at(pos_, "Unexpected ')' without a matching '('");
        open.back()->close = pos_;
        advance();
        open.pop_back();
      } else if (c == '"') {
        open.back()->items.push_back(TRY(string()));
      } else if (is_idchar(static_cast<unsigned char>(c))) {
        Node atom;
        atom.pos = pos_;
        while (!at_end() && is_idchar(static_cast<unsigned char>(src_[pos_.offset]))) advance();
        atom.text = std::string(src_.substr(atom.pos.offset, pos_.offset - atom.pos.offset));
        open.back()->items.push_back(std::move(atom));
      } else {
        return fail_at(pos_, "Unexpected character {}", describe_char(c));
      }
    }
    // Names the innermost open list: for "(a (b" that is the second '('.
    if (open.size() > 1)
      return fail_at(open.back()->pos, "The '(' here is never closed (the text ends first)");
    return std::move(root.items);
  }

 private:
  bool at_end() const { return pos_.offset >= src_.size(); }

  // Callers must make sure a byte is left, as this reads it unchecked.
  void advance() {
    if (src_[pos_.offset] == '\n') {
      ++pos_.line;
      pos_.column = 1;
    } else {
      ++pos_.column;
    }
    ++pos_.offset;
  }

  // Near the end substr returns fewer characters, so the comparison is simply false.
  bool looking_at(std::string_view s) const { return src_.substr(pos_.offset, s.size()) == s; }

  static std::string describe_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7f) return fmt::format("'{}'", c);
    return fmt::format("0x{:02x}", u);
  }

  Result<void> skip_space() {
    while (!at_end()) {
      char c = src_[pos_.offset];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        advance();
      } else if (looking_at(";;")) {
        while (!at_end() && src_[pos_.offset] != '\n') advance();
      } else if (looking_at("(;")) {
        TRY(block_comment());
      } else {
        break;
      }
    }
    return {};
  }

  // Must start on "(;": the first pass then raises the depth to 1, which is why the test comes
  // last and `depth` cannot drop below zero.
  Result<void> block_comment() {
    Pos start = pos_;
    unsigned depth = 0;
    do {
      if (at_end()) return fail_at(start, "The block comment here is never closed");
      if (looking_at("(;")) {
        advance(), advance();
        ++depth;
      } else if (looking_at(";)")) {
        advance(), advance();
        --depth;
      } else {
        advance();
      }
    } while (depth > 0);
    return {};
  }

  // Starts on the opening quote. The node's text holds the decoded bytes without quotes; a raw
  // line break counts as a missing closing quote and is reported at the opening one.
  Result<Node> string() {
    Node node;
    node.kind = Node::Kind::kString;
    node.pos = pos_;
    advance();
    while (true) {
      if (at_end() || src_[pos_.offset] == '\n') return fail_at(node.pos, "The string here is never closed");
      char c = src_[pos_.offset];
      if (c == '"') {
        advance();
        return node;
      }
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        return fail_at(pos_, "Control character {} inside a string", describe_char(c));
      if (c != '\\') {
        node.text += c;
        advance();
        continue;
      }
      TRY(escape(node.text));
    }
  }

  Result<void> escape(std::string& out) {
    Pos start = pos_;
    advance();
    if (at_end()) return fail_at(start, "Unfinished escape sequence");
    char c = src_[pos_.offset];
    switch (c) {
      case 't': out += '\t'; advance(); return {};
      case 'n': out += '\n'; advance(); return {};
      case 'r': out += '\r'; advance(); return {};
      case '"': out += '"'; advance(); return {};
      case '\'': out += '\''; advance(); return {};
      case '\\': out += '\\'; advance(); return {};
      case 'u': return unicode_escape(start, out);
      default: break;
    }
    // Two hex digits give one raw byte: \41 is 4 * 16 + 1 = 65, 'A'. The resulting text therefore
    // need not be UTF-8.
    if (pos_.offset + 1 < src_.size()) {
      int hi = hex_value(c), lo = hex_value(src_[pos_.offset + 1]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        advance(), advance();
        return {};
      }
    }
    return fail_at(start, "Unknown escape sequence in a string");
  }

  Result<void> unicode_escape(const Pos& start, std::string& out) {
    advance();
    if (at_end() || src_[pos_.offset] != '{') return fail_at(start, "Malformed \\u{{...}} escape in a string");
    advance();
    uint32_t cp = 0;
    size_t digits = 0;
    while (!at_end() && hex_value(src_[pos_.offset]) >= 0) {
      cp = cp * 16 + static_cast<uint32_t>(hex_value(src_[pos_.offset]));
      // Checked after each digit, so `cp` cannot overflow however many digits follow; leading
      // zeros are accepted.
      if (cp > 0x10ffff) return fail_at(start, "The \\u escape is beyond the last Unicode code point");
      ++digits;
      advance();
    }
    if (digits == 0 || at_end() || src_[pos_.offset] != '}')
      return fail_at(start, "Malformed \\u{{...}} escape in a string");
    advance();
    // Surrogates have no valid UTF-8 encoding.
    if (cp >= 0xd800 && cp < 0xe000) return fail_at(start, "The \\u escape names a surrogate code point");
    utf8::append(out, cp);
    return {};
  }

  // Only a view: the source must outlive the lexer, but the nodes own copies of their text.
  std::string_view src_;
  Pos pos_;
};

}  // namespace

Result<std::vector<Node>> read_sexprs(std::string_view source) { return Lexer(source).run(); }

}  // namespace tamso::wasm::text
