/*
 * Turns the text of an OpenAPI 3.x description into a checked document tree and answers questions
 * about it. A file is read, sent by its extension to the JSON or the YAML parser, and both end in
 * from_json, which builds a document only after the shape check has passed. The queries lean on
 * that check and so test few types again. Where an entry is a "$ref", the check looks at the
 * reference alone; follow_references finds the target, and the check functions for single entries
 * can then be run on it. Listed operations point into the tree, so the document must outlive them.
 */
#include "init/openapi_document.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "yaml/reader.h"
#include "init/yaml_json.h"

namespace tamso::init {

namespace {

using json = Json;

// The lower-case names are the keys looked up in a path item, the upper-case ones go into the
// listed operations. The order here is the order in which operations() lists the methods of one
// path: with "post" and "get" present, GET comes first, whichever the file names first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMethods{{
    {"get", "GET"}, {"put", "PUT"}, {"post", "POST"}, {"delete", "DELETE"},
    {"options", "OPTIONS"}, {"head", "HEAD"}, {"patch", "PATCH"}, {"trace", "TRACE"},
}};

// The default case takes in the library's separate tags for signed, unsigned and floating numbers,
// so -1, 1 and 1.5 all read "a number". The article belongs to the text because callers put it
// straight after "expected" or "got".
std::string_view type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::null: return "null";
    default: return "a number";
  }
}

// Where a checked value stands, as a chain through the callers' frames: the dotted text
// ("paths./pets.get.parameters.0") is only built for an error.
struct Place {
  // Null only for the whole document. Parents are borrowed, so a Place must not outlive the one it
  // was made from; callers therefore keep each level in a named local while they check what lies
  // below it.
  const Place* parent = nullptr;
  // Borrowed too: it views a literal, a caller's string or a key of the tree, which has to stay
  // unchanged during the check.
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;

  Place member(std::string_view name) const { return {this, name}; }
  Place item(std::size_t position) const { return {this, {}, position, true}; }

  // Recurses up to the root and joins the parts with dots. The root's own name is left out below
  // it: "get" under "/pets" under "paths" gives "paths./pets.get", not "the
  // document.paths./pets.get".
  std::string text() const {
    if (parent == nullptr) return "the document";
    std::string out = parent->parent == nullptr ? std::string() : parent->text() + ".";
    return is_index ? out + std::to_string(index) : out + std::string(key);
  }
};

// The shape check: each function checks one kind of object at its place.
class ShapeCheck {
 public:
  // Goes from the top down and stops at the first error. Only "openapi" and "info" must be
  // present; of the components, only "securitySchemes" is looked into, so other components are
  // unchecked when the document is built.
  static Result<void> document(const json& root) {
    const Place top;
    TRY(expect_object(root, top));
    const json& version = *TRY(required(root, top, "openapi", json::value_t::string));
    const auto& text = version.get_ref<const std::string&>();
    // The dot is part of the test: "3.1.0" passes, while "30.0" and a bare "3" do not.
    if (!text.starts_with("3.")) return fail("unsupported OpenAPI version '{}', expected 3.x", text);
    const Place info_place = top.member("info");
    const json& info = *TRY(required(root, top, "info", json::value_t::object));
    TRY(required(info, info_place, "title", json::value_t::string));
    TRY(required(info, info_place, "version", json::value_t::string));
    TRY(optional(info, info_place, "description", json::value_t::string));
    if (const json* paths = TRY(optional(root, top, "paths", json::value_t::object))) {
      const Place paths_place = top.member("paths");
      for (const auto& [key, item] : paths->items()) {
        if (!is_extension(key)) TRY(path_item(item, paths_place.member(key)));
      }
    }
    TRY(security(root, top));
    if (const json* components = TRY(optional(root, top, "components", json::value_t::object))) {
      const Place components_place = top.member("components");
      if (const json* schemes = TRY(optional(*components, components_place, "securitySchemes", json::value_t::object))) {
        const Place schemes_place = components_place.member("securitySchemes");
        for (const auto& [name, scheme] : schemes->items()) TRY(security_scheme(scheme, schemes_place.member(name)));
      }
    }
    return {};
  }

  static Result<void> parameter(const json& parameter, const Place& where) {
    TRY(expect_object(parameter, where));
    // A reference stands in for the whole object, so "name" and "in" are not asked for beside it.
    // The target is not looked up here.
    if (parameter.contains("$ref")) return reference(parameter, where);
    TRY(required(parameter, where, "name", json::value_t::string));
    const json& location = *TRY(required(parameter, where, "in", json::value_t::string));
    const auto& in = location.get_ref<const std::string&>();
    if (in != "path" && in != "query" && in != "header" && in != "cookie") {
      return fail("{}: unknown parameter location '{}'", where.member("in").text(), in);
    }
    TRY(optional(parameter, where, "description", json::value_t::string));
    TRY(optional(parameter, where, "required", json::value_t::boolean));
    return {};
  }

  static Result<void> request_body(const json& body, const Place& where) {
    TRY(expect_object(body, where));
    if (body.contains("$ref")) return reference(body, where);
    const json& content = *TRY(required(body, where, "content", json::value_t::object));
    const Place types = where.member("content");
    // Media types are keys such as "application/json"; their text is not checked, only that each
    // holds an object and that its named examples, if given, are objects as well.
    for (const auto& [type, media] : content.items()) {
      const Place at = types.member(type);
      TRY(expect_object(media, at));
      if (const json* examples = TRY(optional(media, at, "examples", json::value_t::object))) {
        const Place named = at.member("examples");
        for (const auto& [name, example] : examples->items()) TRY(expect_object(example, named.member(name)));
      }
    }
    return {};
  }

  // The fields asked for depend on "type": "http" needs "scheme", "apiKey" needs "name" and "in".
  // The other three known types pass with nothing further checked, and an unknown type is an
  // error.
  static Result<void> security_scheme(const json& scheme, const Place& where) {
    TRY(expect_object(scheme, where));
    if (scheme.contains("$ref")) return reference(scheme, where);
    const json& type = *TRY(required(scheme, where, "type", json::value_t::string));
    const auto& kind = type.get_ref<const std::string&>();
    if (kind == "http") {
      TRY(required(scheme, where, "scheme", json::value_t::string));
    } else if (kind == "apiKey") {
      TRY(required(scheme, where, "name", json::value_t::string));
      TRY(required(scheme, where, "in", json::value_t::string));
    } else if (kind != "oauth2" && kind != "openIdConnect" && kind != "mutualTLS") {
      return fail("{}: unknown security scheme type '{}'", where.text(), kind);
    }
    return {};
  }

 private:
  static Result<void> expect_object(const json& value, const Place& where) {
    if (!value.is_object()) return fail("{}: expected an object, got {}", where.text(), type_name(value));
    return {};
  }

  // Gives null for an absent field and an error for one of the wrong type. The type tags must
  // match exactly, which suits strings, booleans, arrays and objects; a number has several tags,
  // so one tag could not stand for all numbers.
  static Result<const json*> optional(const json& object, const Place& where, std::string_view key,
                                      json::value_t type) {
    const auto found = object.find(key);
    // An optional field written as null is absent, as in a typed model.
    if (found == object.end() || found->is_null()) return nullptr;
    if (found->type() != type) {
      // json(type) makes an empty value of the expected type, so that type_name() words both
      // halves of the message: "expected a string, got an array".
      return fail("{}: expected {}, got {}", where.member(key).text(), type_name(json(type)), type_name(*found));
    }
    return &*found;
  }

  // Never null on success.
  static Result<const json*> required(const json& object, const Place& where, std::string_view key,
                                      json::value_t type) {
    // Since optional() treats null as absent, a required field written as null is reported as
    // missing, not as a wrong type.
    const json* found = TRY(optional(object, where, key, type));
    if (found == nullptr) return fail("{}: missing field '{}'", where.text(), key);
    return found;
  }

  static Result<void> reference(const json& object, const Place& where) {
    TRY(required(object, where, "$ref", json::value_t::string));
    return {};
  }

  // Looks up the known methods instead of going through the members, so other keys of a path item,
  // such as "summary" or an extension, are passed over without error.
  static Result<void> path_item(const json& item, const Place& where) {
    TRY(expect_object(item, where));
    TRY(parameter_list(item, where));
    for (const auto& [key, upper] : kMethods) {
      if (const json* operation = TRY(optional(item, where, key, json::value_t::object))) {
        TRY(check_operation(*operation, where.member(key)));
      }
    }
    return {};
  }

  // All fields of an operation may be absent here, "responses" included. What is present must have
  // the right type, and the nested parts are checked at their own places so that errors name the
  // full path.
  static Result<void> check_operation(const json& operation, const Place& where) {
    TRY(optional(operation, where, "operationId", json::value_t::string));
    TRY(optional(operation, where, "summary", json::value_t::string));
    TRY(optional(operation, where, "description", json::value_t::string));
    TRY(parameter_list(operation, where));
    if (const json* body = TRY(optional(operation, where, "requestBody", json::value_t::object))) {
      TRY(request_body(*body, where.member("requestBody")));
    }
    if (const json* responses = TRY(optional(operation, where, "responses", json::value_t::object))) {
      const Place list = where.member("responses");
      for (const auto& [status, response] : responses->items()) {
        // Extension keys may hold any value, so they must be skipped before the test for an
        // object.
        if (is_extension(status)) continue;
        const Place at = list.member(status);
        TRY(expect_object(response, at));
        if (response.contains("$ref")) {
          TRY(reference(response, at));
        } else {
          TRY(optional(response, at, "description", json::value_t::string));
        }
      }
    }
    return security(operation, where);
  }

  // The "parameters" of a path item or an operation.
  static Result<void> parameter_list(const json& object, const Place& where) {
    if (const json* parameters = TRY(optional(object, where, "parameters", json::value_t::array))) {
      const Place list = where.member("parameters");
      for (std::size_t i = 0; i < parameters->size(); ++i) TRY(parameter((*parameters)[i], list.item(i)));
    }
    return {};
  }

  // Serves both the document and a single operation. An absent list and an empty requirement
  // object both pass. Scheme names are not compared with "securitySchemes", and the entries inside
  // a scope array are not looked at.
  static Result<void> security(const json& object, const Place& where) {
    const json* list = TRY(optional(object, where, "security", json::value_t::array));
    if (list == nullptr) return {};
    const Place requirements = where.member("security");
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Place at = requirements.item(i);
      TRY(expect_object((*list)[i], at));
      for (const auto& [name, scopes] : (*list)[i].items()) {
        if (!scopes.is_array()) return fail("{}: expected an array, got {}", at.member(name).text(), type_name(scopes));
      }
    }
    return {};
  }
};

// The deepest nesting of arrays and objects in JSON text, counted without parsing, so that the
// parser (and every later walk) never meets more than kMaxJsonNesting levels.
bool nesting_within_limit(std::string_view text) {
  // Counts the containers open at the current character.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so the quote in "a\"[" does not end the string and the
      // bracket after it is not counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // Exactly kMaxJsonNesting open levels still pass; the next opening bracket ends the scan.
      if (++depth > kMaxJsonNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket at depth 0 is ignored, as lowering the unsigned count would wrap
      // it round. Mismatched brackets are left for the parser to report.
      --depth;
    }
  }
  return true;
}

// nlohmann's texts start with "[json.exception.parse_error.101] "; the bracket means nothing to users.
std::string json_error_text(const json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with('[')) {
    // Without a closing "] " the text is kept whole, so a message is never cut by mistake.
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Builds the ordered document from parser events. The ordered map's own insert searches the members
// linearly, which makes large objects (a paths section of thousands) quadratic, and growing it moves
// pairs whose const keys must be copied. Here each open container gathers its members in a scratch
// frame (kept for reuse), and the container is made once, at its exact size, when it closes. As with
// the parser's own DOM, a repeated key keeps its last value.
class OrderedBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // The functions from here to parse_error() are the events the parser calls. Scalars go straight
  // to put(); returning true tells the parser to go on.
  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  // Adds the member with a null placeholder; the value event that follows fills it in through
  // put(). The parser reports a key only inside an object, so a frame is open here.
  bool key(string_t& name) {
    frames_[depth_ - 1].members.emplace_back(std::move(name), nullptr);
    return true;
  }
  bool end_object() {
    // Lowering depth_ first makes the final put() store the finished object in the container
    // around it, or in root_ for the outermost one. The reference stays valid because only open()
    // can grow frames_.
    Frame& frame = frames_[--depth_];
    json object = json::object();
    auto& members = object.get_ref<json::object_t&>();
    members.reserve(frame.members.size());
    for (auto& [name, value] : frame.members) members.emplace_back(std::move(name), std::move(value));
    // Empties the frame but keeps its capacity for the next container at this depth.
    frame.members.clear();
    drop_repeated_keys(members);
    return put(std::move(object));
  }
  bool end_array() {
    // Closes in the same order as end_object(): leave the frame, build the array, then put it into
    // the parent. For {"a":[1]}, 1 waits in the second frame, and the array [1] then becomes the
    // value of "a" in the first.
    Frame& frame = frames_[--depth_];
    json array = json::array();
    auto& items = array.get_ref<json::array_t&>();
    items.reserve(frame.items.size());
    for (json& item : frame.items) items.push_back(std::move(item));
    frame.items.clear();
    return put(std::move(array));
  }
  // The only event that returns false, which stops the parser; the position and the last token are
  // not used, as the message already describes the error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = json_error_text(error);
    return false;
  }

  // Leaves the builder without its tree, so call it once, after a parse that succeeded.
  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // One open container. Only one of the two vectors is filled, depending on `object`.
  struct Frame {
    bool object = false;
    std::vector<std::pair<std::string, json>> members;
    std::vector<json> items;
  };

  // Single way in for finished values, scalars and closed containers alike. Outside any container
  // the value is the document itself.
  bool put(json value) {
    if (depth_ == 0) {
      root_ = std::move(value);
    } else if (Frame& frame = frames_[depth_ - 1]; frame.object) {
      // Relies on key() having added the member this value belongs to.
      frame.members.back().second = std::move(value);
    } else {
      frame.items.push_back(std::move(value));
    }
    return true;
  }
  bool open(bool object) {
    // A frame left from an earlier container at this depth is used again. Its vectors were emptied
    // when that container closed, so only the kind has to be set.
    if (depth_ == frames_.size()) frames_.emplace_back();
    frames_[depth_++].object = object;
    return true;
  }

  // Most objects are small: comparing pairs is cheaper there than hashing into a set.
  static bool has_repeated_key(const json::object_t& members) {
    // At 16 members the pairwise search makes at most 120 comparisons; from 17 on, the set is
    // used.
    constexpr std::size_t kSmall = 16;
    if (members.size() < 2) return false;
    if (members.size() <= kSmall) {
      for (auto a = members.begin(); a != members.end(); ++a) {
        for (auto b = a + 1; b != members.end(); ++b) {
          if (a->first == b->first) return true;
        }
      }
      return false;
    }
    // Views are enough, since the members are not changed while the set exists.
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const auto& member : members) {
      if (!seen.insert(member.first).second) return true;
    }
    return false;
  }

  // Rebuilds the object only if a key repeats. A repeated key keeps the place of its first
  // appearance and the value of its last: "a":1, "b":2, "a":3 becomes "a":3, "b":2.
  static void drop_repeated_keys(json::object_t& members) {
    if (!has_repeated_key(members)) return;
    json::object_t kept;
    std::unordered_map<std::string, std::size_t> position;
    for (auto& [name, value] : members) {
      // The position is applied through begin(), because operator[] of the ordered map looks up
      // keys, not positions.
      if (const auto found = position.find(name); found != position.end()) {
        (kept.begin() + static_cast<std::ptrdiff_t>(found->second))->second = std::move(value);
      } else {
        position.emplace(name, kept.size());
        kept.emplace_back(name, std::move(value));
      }
    }
    members = std::move(kept);
  }

  json root_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  // Also the index of the next frame to open; frames from here on are closed and wait to be used
  // again.
  std::size_t depth_ = 0;
  std::string error_;
};

// Returns the whole file as bytes, with no line-end conversion. Open and read failures carry the
// system's error text; load_openapi_file() adds the path.
Result<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("{}", std::error_code(errno, std::generic_category()).message());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("{}", std::error_code(errno, std::generic_category()).message());
  // Tested here so that both parsers are given valid UTF-8 and the message is the same for either
  // format.
  if (!utf8::is_valid(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

// The tree keeps the order of the file, and this gives a sorted view without copying members. The
// pointers are valid only while the object is neither changed nor destroyed.
std::vector<const Json::object_t::value_type*> sorted_members(const Json& object) {
  std::vector<const Json::object_t::value_type*> members;
  // Needed for "paths" written as null: the shape check accepts that as absent, and here it yields
  // an empty list.
  if (!object.is_object()) return members;
  const auto& map = object.get_ref<const Json::object_t&>();
  members.reserve(map.size());
  for (const auto& member : map) members.push_back(&member);
  // Plain byte order, so "/pets" comes before "/pets/{id}" and upper-case letters before
  // lower-case ones.
  std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return members;
}

bool is_extension(std::string_view key) { return key.starts_with("x-"); }

// This and the next two functions run the checks for one entry apart from a whole document. The
// caller's text becomes the place directly below the root, so errors begin with it, and it only
// has to last for the call.
Result<void> OpenApiDocument::check_security_scheme(const json& scheme, const std::string& where) {
  const Place top;
  return ShapeCheck::security_scheme(scheme, top.member(where));
}

Result<void> OpenApiDocument::check_parameter(const json& parameter, const std::string& where) {
  const Place top;
  return ShapeCheck::parameter(parameter, top.member(where));
}

Result<void> OpenApiDocument::check_request_body(const json& body, const std::string& where) {
  const Place top;
  return ShapeCheck::request_body(body, top.member(where));
}

// Each step is checked, so that a loop ends as an error instead of hanging.
Result<const json*> OpenApiDocument::follow_references(const json& entry) const {
  const json* current = &entry;
  // Targets followed so far in this call. With A pointing to B and B back to A, the second visit
  // to a target is reported as a loop.
  std::set<std::string, std::less<>> seen;
  for (auto ref = current->find("$ref"); ref != current->end(); ref = current->find("$ref")) {
    if (!ref->is_string()) return fail("the reference is not a string");
    const auto& target = ref->get_ref<const std::string&>();
    if (!target.starts_with('#')) return fail("external reference '{}' is not supported", target);
    if (!seen.insert(target).second) return fail("reference loop through '{}'", target);
    try {
      // Dropping the "#" leaves a JSON pointer: "#/components/parameters/Limit" looks up
      // "/components/parameters/Limit", and "#" alone is the root. A malformed pointer and a
      // missing target both throw, and both end as "not found".
      current = &root_.at(json::json_pointer(target.substr(1)));
    } catch (const json::exception&) {
      return fail("reference '{}' not found", target);
    }
    // Keeps the loop on objects, where "$ref" can be looked up. An entry without "$ref" never gets
    // here and is returned as it is.
    if (!current->is_object()) return fail("reference '{}' is not an object", target);
  }
  return current;
}

// Takes the tree by value and moves it in only after the check, so a tree that fails it yields an
// error and no document.
Result<OpenApiDocument> OpenApiDocument::from_json(json root) {
  TRY(ShapeCheck::document(root));
  return OpenApiDocument(std::move(root));
}

// Sorted by path, then in the order of kMethods, so the result does not depend on the order of the
// file. A document without "paths" gives an empty list.
std::vector<OperationRef> OpenApiDocument::operations() const {
  std::vector<OperationRef> operations;
  const auto paths = root_.find("paths");
  if (paths == root_.end()) return operations;
  for (const auto* member : sorted_members(*paths)) {
    const auto& [path, item] = *member;
    if (is_extension(path)) continue;
    for (const auto& [key, upper] : kMethods) {
      const auto operation = item.find(key);
      // The shape check lets a method written as null pass as absent, so the type is tested again
      // to leave such entries out.
      if (operation != item.end() && operation->is_object()) {
        // Both pointers lead into root_. The path item goes along with the operation because it
        // can carry "parameters" of its own.
        operations.push_back({path, std::string(upper), &*operation, &item});
      }
    }
  }
  return operations;
}

// Unlike operations(), this also lists paths that have no operation.
std::vector<std::string> OpenApiDocument::path_keys() const {
  std::vector<std::string> keys;
  const auto paths = root_.find("paths");
  if (paths == root_.end()) return keys;
  for (const auto* member : sorted_members(*paths)) {
    if (!is_extension(member->first)) keys.push_back(member->first);
  }
  return keys;
}

Result<OpenApiDocument> parse_openapi_json(std::string_view text) {
  // Has to come before the parse, as the limit is there to protect the parser itself.
  if (!nesting_within_limit(text)) return fail("nesting deeper than {} levels", kMaxJsonNesting);
  OrderedBuilder builder;
  // The result is false only after parse_error() has run, so error() holds a message by then.
  if (!json::sax_parse(text, &builder)) return fail("{}", builder.error());
  return OpenApiDocument::from_json(builder.take());
}

Result<OpenApiDocument> parse_openapi_yaml(std::string_view text) {
  auto documents = yaml::read_documents(text);
  if (!documents) return std::unexpected(documents.error().to_error());
  // An empty stream and several documents in one file are both refused, so front() below is the
  // only document.
  if (documents->empty()) return fail("the file holds no YAML document");
  if (documents->size() > 1) return fail("the file holds more than one YAML document");
  json root = TRY(yaml_to_json(documents->front()));
  return OpenApiDocument::from_json(std::move(root));
}

bool is_description_extension(std::string_view extension) {
  return extension == "yaml" || extension == "yml" || extension == "json";
}

Result<LoadedOpenApi> load_openapi_file(const std::filesystem::path& path) {
  // Reading comes before the look at the extension, so a missing file is reported as unreadable
  // whatever its name.
  auto text = read_text(path);
  if (!text) {
    return fail_with(std::move(text).error(),
                     "Failed to read OpenAPI file: {}. Check that the file exists and you have read permissions.",
                     path.string());
  }
  // The extension without its dot: "pets.v1.yaml" gives "yaml". A name ending in a dot gives an
  // empty text, and a name such as ".yaml" has no extension by the library's rules; both are
  // reported below as having none.
  const std::string extension = path.has_extension() ? path.extension().string().substr(1) : std::string();
  if (extension.empty() || !utf8::is_valid(extension)) return fail("File has no extension: {}", path.string());
  const bool is_json = extension == "json";
  if (!is_description_extension(extension)) {
    return fail("Unsupported file extension: {}. Only .yaml, .yml, and .json files are supported.", extension);
  }
  auto document = is_json ? parse_openapi_json(*text) : parse_openapi_yaml(*text);
  if (!document) {
    const std::string_view format = is_json ? "JSON" : "YAML";
    return fail_with(std::move(document).error(),
                     "Failed to parse {0} OpenAPI document: {1}. Ensure the file contains valid {0} and a valid "
                     "OpenAPI 3.x specification.",
                     format, path.string());
  }
  // Counted before the document is moved into the result. Only the number is kept, so no pointer
  // into the tree survives the move.
  const std::size_t count = document->operations().size();
  return LoadedOpenApi{std::move(*document), count};
}

}  // namespace tamso::init
