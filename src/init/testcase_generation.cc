/*
 * Turns the wizard's choices into a test case, writes it under ./tests together with a data set
 * file when one is needed, and returns what the in-process run requires. generate_test_case drives
 * the steps in order: parse the server URL, build the documents in memory, serialize and write
 * them, then hand over path, URL, log lines and secrets. The first step that fails ends it with
 * its own error value. Secret values travel apart from the documents: the test case holds
 * "${env:NAME}" bindings, and build_documents lists the values beside it.
 */
#include "init/testcase_generation.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "init/testcase_yaml.h"
#include "support/new_file.h"
#include "support/text.h"
#include "support/utf8.h"
#include "support/try.h"

namespace tamso::init {

namespace fs = std::filesystem;
using models::DataMap;
using models::DataValue;

namespace {

// Relative, so files land under the directory that is current at the time of the write.
// relative_openapi_path spells the same directory out for its base, and the two have to agree.
const fs::path kTestsDir = "./tests";

// File names are at most 255 bytes; the temporary name beside the file adds about 40.
constexpr std::size_t kMaxStemBytes = 180;

DataValue str(std::string text) { return DataValue::string(std::move(text)); }

// Path components as the generator compares them: "." only at the start of a relative path, no empty ones.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    const std::string text = part.generic_string();
    // "/w/./tests/" becomes "/", "w", "tests": the inner "." and the empty part after a trailing
    // slash are dropped. ".." is kept as it is, since nothing here resolves paths.
    if (text.empty() || (text == "." && !parts.empty()) || (text == "." && path.is_absolute())) continue;
    parts.push_back(text);
  }
  return parts;
}

// Scheme "api-key" with part "KEY" gives TAMSO_INIT_API_KEY_KEY. Each byte that is not a letter or
// digit becomes "_", so different schemes can give the same name; SecretNames settles that.
std::string environment_name(std::string_view scheme, std::string_view part) {
  std::string name = "TAMSO_INIT_";
  for (char c : scheme) name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
  return name + "_" + std::string(part);
}

// Gives every (scheme, part) its own variable: schemes whose names differ only in case or
// punctuation ("api-key", "api_key") would otherwise share one, and one secret would go to both.
class SecretNames {
 public:
  std::string name_for(const std::string& scheme, std::string_view part) {
    auto key = std::pair(scheme, std::string(part));
    // The same pair has to get the same name again, or a repeated credential would be given a
    // second variable.
    if (const auto found = assigned_.find(key); found != assigned_.end()) return found->second;
    const std::string base = environment_name(scheme, part);
    std::string name = base;
    // With "api-key" and "api_key" both using "KEY", the first gets TAMSO_INIT_API_KEY_KEY and the
    // second TAMSO_INIT_API_KEY_KEY_2. Numbering goes on until a name is free, so the result
    // depends on the order of the calls.
    for (int n = 2; taken_.contains(name); ++n) name = fmt::format("{}_{}", base, n);
    taken_.insert(name);
    assigned_.emplace(std::move(key), name);
    return name;
  }

 private:
  std::map<std::pair<std::string, std::string>, std::string> assigned_;
  std::set<std::string> taken_;
};

// Every string inside `value`.
void collect_strings(const DataValue& value, std::set<std::string>& into) {
  if (const std::string* text = value.if_string()) {
    into.insert(*text);
  } else if (const DataMap* map = value.if_map()) {
    for (const auto& [key, item] : *map) collect_strings(item, into);
  }
}

// The credentials as the global "auth" parameters; secrets become environment bindings. Only the
// variables the final parameters use are listed: a later credential may replace an earlier one.
DataMap credential_parameters(const std::vector<CredentialValue>& credentials, std::vector<SecretVariable>& secrets) {
  DataMap parameters, headers, query;
  SecretNames names;
  std::vector<SecretVariable> given;
  auto secret = [&](const CredentialValue& credential, std::string_view part, const std::string& value) {
    SecretVariable variable{names.name_for(credential.scheme_name, part), value};
    std::string binding = "${env:" + variable.name + "}";
    // `given` holds one entry per variable name. A later value for the same scheme and part
    // replaces the earlier one and moves to the end of the list.
    std::erase_if(given, [&](const SecretVariable& s) { return s.name == variable.name; });
    given.push_back(std::move(variable));
    return str(std::move(binding));
  };
  std::vector<std::string> used_basic;
  for (const CredentialValue& credential : credentials) {
    switch (credential.kind) {
      case CredentialKind::BearerToken:
        if (credential.value.empty()) break;
        // Bearer, basic and scheme credentials all write this one key, so the last of them with a
        // value wins. Header and query credentials are gathered in maps of their own and can stand
        // beside it.
        parameters["authentication"] =
            DataValue::map({{"scheme", str("bearer")}, {"token", secret(credential, "TOKEN", credential.value)}});
        break;
      case CredentialKind::BasicUsername: {
        // Only the first filled username of a scheme produces an entry. A username and password
        // that are both empty leave the scheme unmarked, so a later username may still be used.
        if (std::find(used_basic.begin(), used_basic.end(), credential.scheme_name) != used_basic.end()) break;
        std::string password;
        // The password is looked up in the whole list, so it may come before or after its
        // username. That is why the BasicPassword case below does nothing by itself.
        for (const CredentialValue& other : credentials) {
          if (other.kind == CredentialKind::BasicPassword && other.scheme_name == credential.scheme_name) {
            password = other.value;
            break;
          }
        }
        if (credential.value.empty() && password.empty()) break;
        // The username is written into the test case as typed; only the password goes through a
        // binding. An empty password is written as an empty string and needs no variable.
        parameters["authentication"] =
            DataValue::map({{"scheme", str("basic")},
                            {"username", str(credential.value)},
                            {"password", password.empty() ? str("") : secret(credential, "PASSWORD", password)}});
        used_basic.push_back(credential.scheme_name);
        break;
      }
      case CredentialKind::BasicPassword:
        break;
      case CredentialKind::SchemeValue:
        if (credential.value.empty()) break;
        parameters["authentication"] =
            DataValue::map({{"scheme", str(credential.name)}, {"value", secret(credential, "VALUE", credential.value)}});
        break;
      case CredentialKind::HeaderValue:
        if (!credential.value.empty()) headers[credential.name] = secret(credential, "KEY", credential.value);
        break;
      case CredentialKind::QueryValue:
        if (!credential.value.empty()) query[credential.name] = secret(credential, "KEY", credential.value);
        break;
    }
  }
  if (!headers.empty()) parameters["headers"] = DataValue::map(std::move(headers));
  if (!query.empty()) parameters["query"] = DataValue::map(std::move(query));
  std::set<std::string> used;
  // Whether a variable is in use is judged by its binding text in the finished parameters. If a
  // bearer token was replaced by a later basic credential, its binding is gone, and the user is
  // not told to set a variable that no file reads.
  for (const auto& [key, value] : parameters) collect_strings(value, used);
  for (SecretVariable& variable : given) {
    if (used.contains("${env:" + variable.name + "}")) secrets.push_back(std::move(variable));
  }
  return parameters;
}

DataMap path_placeholders(std::string_view path) {
  DataMap map;
  // Matches each non-empty "{...}": "/pets/{petId}" gives petId the value "<petId>". The iterator
  // points into `text`, so that copy has to outlive the loop.
  static const std::regex placeholder(R"(\{([^}]+)\})");
  const std::string text(path);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    map[(*it)[1].str()] = str("<" + (*it)[1].str() + ">");
  }
  return map;
}

DataValue request_parameters(const GenerationRequest& request, bool use_dataset) {
  DataMap request_map;
  DataMap path;
  // Placeholders from the path template are used only when there are no inputs of any kind. Once
  // there is one, path values come from the inputs alone, and one left equal to its example is not
  // written.
  if (request.parameters.empty()) {
    path = path_placeholders(request.endpoint.path);
  } else {
    collect_location_parameters(request.parameters, "path", path);
  }
  // Empty groups are left out, so a request without any values gives an empty map, which
  // build_documents then omits altogether.
  if (!path.empty()) request_map["path"] = DataValue::map(std::move(path));
  for (std::string_view location : {"query", "header", "cookie"}) {
    DataMap map;
    collect_location_parameters(request.parameters, location, map);
    if (!map.empty()) request_map[std::string(location)] = DataValue::map(std::move(map));
  }
  // The name after "dataset:" has to match the "body" key that build_documents puts into the data
  // set entry.
  if (use_dataset) request_map["body"] = str("${dataset:body}");
  return DataValue::map(std::move(request_map));
}

Result<void> create_tests_dir() {
  std::error_code error;
  // A directory that already exists is no error here, so this can run before every write.
  fs::create_directories(kTestsDir, error);
  if (error) return fail_with(Error(error.message()), "Failed to create output directory: {}", kTestsDir.string());
  return {};
}

Result<fs::path> write_into_tests(std::string_view yaml, std::string_view id, std::string_view suffix,
                                  std::string_view what) {
  // The directory comes first, since the file is written inside it. The returned path keeps the
  // "./tests/" prefix and is therefore relative to the working directory.
  TRY(create_tests_dir());
  const fs::path path = kTestsDir / (file_stem(id) + std::string(suffix));
  if (auto written = replace_file(kTestsDir, path.filename().string(), yaml); !written) {
    return fail_with(std::move(written).error(), "Failed to write {} file: {}", what, path.string());
  }
  return path;
}

fs::path working_directory() {
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  // If the current directory cannot be determined, "." still lets relative OpenAPI paths be
  // compared with "./tests" component by component.
  return error ? fs::path(".") : cwd;
}

}  // namespace

std::optional<std::int64_t> parse_status_code(std::string_view status) {
  const bool signed_text = status.starts_with('+') || status.starts_with('-');
  const std::string_view digits = signed_text ? status.substr(1) : status;
  if (status.starts_with('+')) status.remove_prefix(1);  // from_chars takes "-" only
  // The digits are checked without the sign, so "+-5" and a lone "+" are refused before from_chars
  // sees them. from_chars then rejects numbers too large for 64 bits.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(status.data(), status.data() + status.size(), value);
  if (error != std::errc() || end != status.data() + status.size()) return std::nullopt;
  return value;
}

std::string relative_openapi_path(const fs::path& working_dir, const fs::path& file) {
  const auto base = components(working_dir / "./tests");
  const auto target = components(file.is_relative() ? working_dir / file : file);
  std::size_t common = 0;
  while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
  // One ".." for each base component beyond the common start. From /w, the file openapi.yaml
  // shares "/" and "w" with /w/tests, which leaves one ".." and gives "../openapi.yaml". A file
  // inside tests needs none and gets "./" in front instead.
  std::vector<std::string> parts(base.size() - common, "..");
  parts.insert(parts.end(), target.begin() + static_cast<std::ptrdiff_t>(common), target.end());
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return parts.empty() || parts.front() != ".." ? "./" + joined : joined;
}

std::string file_stem(std::string_view id) {
  std::string stem;
  stem.reserve(id.size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    // C1 controls are two bytes in UTF-8: U+0080..U+009F is C2 80..C2 9F.
    const bool c1_control = c == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F &&
                            static_cast<unsigned char>(id[i + 1]) >= 0x80;
    // Skips the second byte, so that the two-byte control becomes a single "_".
    if (c1_control) ++i;
    // Control characters in a file name garble listings and terminals; "/" would leave ./tests.
    stem += c == '/' || c < 0x20 || c == 0x7F || c1_control ? '_' : static_cast<char>(c);
  }
  // A leading "." would hide the file (and "." or ".." alone would not be a name of its own).
  if (stem.empty() || stem.front() == '.') stem.insert(stem.begin(), '_');
  if (stem.size() <= kMaxStemBytes) return stem;
  // The 17 bytes are the "-" and 16 hex digits: a cut at 163 or just before gives at most 180. The
  // hash is taken over the whole id, so long ids that differ only past the cut can still get
  // different names.
  const std::size_t cut = utf8::start_of_character(stem, kMaxStemBytes - 17);  // a whole UTF-8 character
  return fmt::format("{}-{:016x}", stem.substr(0, cut), std::hash<std::string_view>{}(id));
}

void collect_location_parameters(const std::vector<ParamValue>& inputs, std::string_view location, DataMap& map) {
  for (const ParamValue& input : inputs) {
    if (input.location != location) continue;
    // Without an example, an empty input means nothing was entered. With one, an empty input means
    // the user cleared it, and it is written as "<name>" so that the gap shows in the file.
    if (!input.example) {
      if (input.value.empty()) continue;
      map[input.name] = str(input.value);
      continue;
    }
    if (input.value == *input.example) continue;
    map[input.name] = str(input.value.empty() ? "<" + input.name + ">" : input.value);
  }
}

std::expected<GeneratedDocuments, GenerationError> build_documents(const GenerationRequest& request,
                                                                   const fs::path& working_dir) {
  const Endpoint& endpoint = request.endpoint;
  // Checked before anything is built, because the status becomes the expected statusCode as an
  // integer. Keys such as "2XX" and "default" end here.
  const auto status = parse_status_code(request.selected_response.status);
  if (!status) {
    return std::unexpected(GenerationError{
        "Unsupported Response Selection", "The selected response does not have a numeric status code.",
        "tamso-init can only write numeric response expectations today. Selected response: " +
            request.selected_response.status});
  }
  const std::string& id = endpoint.operation_id;
  const bool has_data_plugin =
      std::any_of(request.plugins.begin(), request.plugins.end(), [](const auto& p) { return p.name == "data"; });
  // A data set is made only for a body that differs from the example and only with the "data"
  // plug-in enabled. Otherwise the test case has no body entry. This flag governs the source, the
  // operation's dataset, the binding and the document, which have to appear together.
  const bool use_dataset =
      request.request_body && request.request_body != endpoint.request_body_example && has_data_plugin;

  std::vector<models::SourceFile> sources{
      {"openapi-spec", fs::path(relative_openapi_path(working_dir, request.openapi_path)), std::nullopt, std::nullopt}};
  // The path is relative to the test case's own directory, and its stem and suffix have to match
  // what write_dataset_file uses.
  if (use_dataset) sources.push_back({id + "-data", fs::path("./" + file_stem(id) + ".dataset.yaml"), std::nullopt, std::nullopt});

  models::Operation operation;
  operation.key = id;
  // The part before the colon is the name of the first source above, so the two have to change
  // together.
  operation.target = "openapi-spec:" + id;
  operation.description = endpoint.summary;
  if (use_dataset) operation.data.dataset = models::WithSpan<std::string>{id, {}};
  // request_parameters returns a map in every case, so if_map gives a pointer that can be followed
  // here.
  if (DataValue parameters = request_parameters(request, use_dataset); !parameters.if_map()->empty()) {
    operation.data.parameters = models::WithSpan<DataValue>{DataValue::map({{"request", std::move(parameters)}}), {}};
  }
  operation.data.expected = models::WithSpan<DataValue>{
      DataValue::map({{"response", DataValue::map({{"statusCode", DataValue::integer(*status)}})}}), {}};

  std::vector<SecretVariable> secrets;
  std::optional<models::GlobalMap> global;
  if (DataMap auth = credential_parameters(request.credentials, secrets); !auth.empty()) {
    models::OperationData data;
    data.parameters = models::WithSpan<DataValue>{DataValue::map(std::move(auth)), {}};
    global = models::GlobalMap{{"auth", models::GlobalData{true, std::move(data)}}};
  }
  std::vector<models::PluginDependency> plugins;
  for (const EnabledPlugin& plugin : request.plugins) plugins.push_back({plugin.name, plugin.version, std::nullopt});

  models::OperationMap operations;
  operations.emplace(id, std::move(operation));
  std::string title = endpoint.summary.value_or(endpoint.method + " " + endpoint.path);
  GeneratedDocuments documents{id,
                               models::V1TestCaseDocument("v1", std::move(title), std::move(sources), std::move(global),
                                                          std::move(operations), std::move(plugins)),
                               std::nullopt, std::move(secrets)};
  if (use_dataset) {
    // Parsing reports failure through a discarded value instead of an exception. Text that is not
    // JSON is then kept as a string: {"a":1} becomes an object, plain hello the string "hello".
    auto body = nlohmann::ordered_json::parse(*request.request_body, nullptr, false);
    if (body.is_discarded()) body = *request.request_body;
    // The entry carries the same id as the operation's dataset above; that is how the two are tied
    // together.
    DataSetEntry entry{id, nlohmann::ordered_json::object()};
    entry.data["body"] = std::move(body);
    documents.dataset = DataSetDocument{"V1", {std::move(entry)}};
  }
  return documents;
}

Result<fs::path> write_dataset_file(std::string_view yaml, std::string_view id) {
  return write_into_tests(yaml, id, ".dataset.yaml", "dataset");
}

Result<fs::path> write_test_case_file(std::string_view yaml, std::string_view id) {
  return write_into_tests(yaml, id, ".testcase.yaml", "test case");
}

GenerationOutcome generate_test_case(const GenerationRequest& request) {
  auto server_url = web::Url::parse(request.server_url);
  // Parsed before any file is touched, so a bad URL leaves nothing behind on disk.
  if (!server_url) return InvalidServerUrl{};
  auto documents = build_documents(request, working_directory());
  if (!documents) return std::move(documents).error();

  auto test_case_yaml = test_case_to_yaml(documents->test_case);
  if (!test_case_yaml) {
    return GenerationError{
        "Test Generation Failed", "Could not generate test case from the selected endpoint.",
        fmt::format("Error details: {:#}", test_case_yaml.error().context("Failed to serialize test case to YAML"))};
  }
  auto test_case_path = write_test_case_file(*test_case_yaml, documents->id);
  if (!test_case_path) {
    // The final true offers a retry, which this error alone does: it can go away once the
    // directory is writable.
    return GenerationError{
        "Test Write Failed", "Could not write test case file to disk.",
        fmt::format("Check that you have write permissions in the current directory.\n\nError details: {:#}",
                    test_case_path.error()),
        true};
  }
  if (documents->dataset) {
    auto dataset_yaml = dataset_to_yaml(*documents->dataset);
    if (!dataset_yaml) {
      return GenerationError{
          "Dataset Generation Failed", "Could not generate dataset YAML.",
          fmt::format("Error details: {:#}", dataset_yaml.error().context("Failed to serialize dataset to YAML"))};
    }
    if (auto written = write_dataset_file(*dataset_yaml, documents->id); !written) {
      return GenerationError{"Dataset Write Failed", "Could not write dataset file to disk.",
                             fmt::format("Error details: {:#}", written.error())};
    }
  }

  std::vector<std::string> log_lines{fmt::format("Generated test case: {}", test_case_path->string()),
                                     fmt::format("Executing test against: {}", request.server_url)};
  // The run gets the values directly: setenv would race with other threads reading the environment.
  auto secrets = std::make_shared<verifier::GivenEnvironment>();
  // The log lines name the variables but leave out their values. build_documents has already
  // dropped unused ones, so each line stands for a binding in the file.
  for (const SecretVariable& secret : documents->secrets) {
    secrets->insert_or_assign(secret.name, secret.value);
    log_lines.push_back(fmt::format("Credentials are not stored in the test case: set {} before running it again",
                                    secret.name));
  }
  return GeneratedTestCase{.test_case = std::move(*test_case_path),
                           .server_url = std::move(*server_url),
                           .log_lines = std::move(log_lines),
                           .secrets = std::move(secrets)};
}

}  // namespace tamso::init
