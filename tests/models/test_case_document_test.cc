/*
 * Covers the records of a test case document: parsing plugin dependencies, resolving "${ns:name}"
 * bindings in their fields, and turning a document into a DataValue or a diagnostic text. Bindings
 * are answered by a resolver with a fixed table, so each test decides which kind of value or error
 * a field meets. Resolution returns a new record or the first error. The log and the diagnostic
 * texts are searched for secrets, while the document form carries them in clear.
 */
#include "models/test_case_document.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "support/logger.h"
#include "support/secrets.h"

namespace tamso::models {
namespace {

using V = DataValue;

// Answers "ns:name" bindings from a table; anything else is not handled.
class FixedResolver final : public DataResolver {
 public:
  // Each answer is a full Result, so a test can also make a binding fail.
  std::map<std::string, Result<std::optional<DataValue>>> answers;
  Result<std::optional<DataValue>> resolve_value(std::string_view ns, std::string_view name,
                                                 const std::optional<DataValue>&) override {
    const auto it = answers.find(std::string(ns) + ":" + std::string(name));
    // An empty optional says "not mine", which is not a failure in itself. The caller turns it
    // into an error when nobody answers, as the "nowhere" case below shows.
    if (it == answers.end()) return std::optional<DataValue>{};
    return it->second;
  }
};

// The text is split at the first colon and nothing is trimmed, so "a:b:c" gives the name "a" and
// the version "b:c". "oas" has no version and is shown with "*", while "oas:" has an empty version
// and is shown as written. Both parts may be empty.
TEST(PluginDependency, ParsesAndDisplaysNameAndVersion) {
  struct Case {
    std::string_view text;
    std::string name;
    std::optional<std::string> version;
    std::string shown;
  } cases[] = {
      {"oas", "oas", std::nullopt, "oas:*"},
      {"oas:1.2", "oas", "1.2", "oas:1.2"},
      {"oas:", "oas", "", "oas:"},
      {":1", "", "1", ":1"},
      {"a:b:c", "a", "b:c", "a:b:c"},
      {" a : 1 ", " a ", " 1 ", " a : 1 "},
      {"", "", std::nullopt, ":*"},
  };
  for (const auto& c : cases) {
    const PluginDependency dependency = PluginDependency::parse(c.text);
    EXPECT_EQ(dependency.name, c.name) << c.text;
    EXPECT_EQ(dependency.version, c.version) << c.text;
    EXPECT_FALSE(dependency.config.has_value());
    EXPECT_EQ(fmt::format("{}", dependency), c.shown);
  }
}

// A binding can resolve to something other than text, and the field decides what happens then.
// Optional fields such as username and description lose their value, names, targets and includes
// keep the unresolved expression, and a secret makes the whole resolution fail.
TEST(ResolveExpressions, NonStringResultsFollowEachRecordsRule) {
  FixedResolver resolver;
  resolver.answers["x:num"] = std::optional(V::integer(3));
  resolver.answers["x:map"] = std::optional(V::map({{"k", V::integer(1)}}));
  resolver.answers["x:list"] = std::optional(V::list({V::integer(1)}));
  resolver.answers["x:bool"] = std::optional(V::boolean(true));
  resolver.answers["x:name"] = std::optional(V::string("resolved"));

  // The fields are scheme, header, username and secret, in this order. The number resolved for the
  // username leaves it empty.
  const ServerAuth auth{"${x:name}", std::nullopt, "${x:num}", "${x:name}"};
  const ServerAuth resolved_auth = *auth.resolve_expressions(resolver);
  EXPECT_EQ(resolved_auth.scheme, "resolved");
  EXPECT_FALSE(resolved_auth.username.has_value());
  EXPECT_EQ(resolved_auth.secret, "resolved");
  // A secret that is not text would mean a request without credentials.
  for (const char* secret : {"${x:map}", "${x:num}"}) {
    const auto refused = ServerAuth{"bearer", std::nullopt, std::nullopt, secret}.resolve_expressions(resolver);
    ASSERT_FALSE(refused) << secret;
    EXPECT_EQ(refused.error().full(), "the secret does not resolve to text");
  }

  // The config is a value tree and not text, so a binding inside it keeps its type: "${x:num}"
  // becomes Integer 3, not "3". The name resolves to a list and therefore keeps its source text.
  const PluginDependency plugin{"${x:list}", "${x:name}", V::map({{"c", V::string("${x:num}")}})};
  const PluginDependency resolved_plugin = *plugin.resolve_expressions(resolver);
  EXPECT_EQ(resolved_plugin.name, "${x:list}");
  EXPECT_EQ(resolved_plugin.version, "resolved");
  EXPECT_EQ(resolved_plugin.config, V::map({{"c", V::integer(3)}}));

  Operation operation;
  operation.target = "${x:bool}";
  operation.description = "${x:map}";
  // Resolved text is trimmed as well, so "  plain  " becomes "plain". The number does not fit a
  // list of strings and leaves the expression in place.
  operation.include = {"${x:num}", "  plain  "};
  operation.target_span = SourceSpan{4, 9};
  const Operation resolved = *operation.resolve_expressions(resolver);
  EXPECT_EQ(resolved.target, "${x:bool}");
  EXPECT_FALSE(resolved.description.has_value());
  EXPECT_EQ(resolved.include, (std::vector<std::string>{"${x:num}", "plain"}));
  // The span points into the source text, so it is carried over even though the target may have
  // changed.
  EXPECT_EQ(resolved.target_span, (SourceSpan{4, 9}));
  operation.target = "  spaced  ";
  EXPECT_EQ(operation.resolve_expressions(resolver)->target, "spaced");
}

// No partly resolved record is returned: the target and the first include are fine, yet the second
// include fails the whole operation. An unknown namespace and an unclosed binding are errors too
// and do not pass through as plain text.
TEST(ResolveExpressions, FirstFailureEndsTheWholeResolution) {
  FixedResolver resolver;
  resolver.answers["x:bad"] = std::unexpected(Error("no such value"));
  Operation operation;
  operation.target = "t";
  operation.include = {"fine", "${x:bad}"};
  EXPECT_EQ(operation.resolve_expressions(resolver).error().full(), "no such value");
  const ServerAuth auth{std::nullopt, std::nullopt, std::nullopt, "${nowhere:token}"};
  EXPECT_EQ(auth.resolve_expressions(resolver).error().full(), "'nowhere' is not a known namespace");
  const ServerAuth unclosed{std::nullopt, std::nullopt, std::nullopt, "a ${x:name"};
  EXPECT_EQ(unclosed.resolve_expressions(resolver).error().full(), "Binding expressions must end with '}'");
}

// Keeps every record written while it lives.
class Capture final : public log::Sink {
 public:
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex_);
    std::string line = record.message;
    // Fields are flattened into the line because a value can be logged as a field without
    // appearing in the message.
    for (const auto& field : record.fields) line += " " + field.name + "=" + field.value;
    lines_.push_back(line);
  }
  // Returns a copy made under the lock, so the caller can go through it while other threads still
  // write.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(ServerAuth, SecretNeverReachesTheLog) {
  // The lowest level lets all records through; otherwise the search below could succeed only
  // because a record was filtered out.
  log::set_filter(log::Filter(log::Level::Trace));
  auto capture = std::make_shared<Capture>();
  {
    const log::SinkHandle handle = log::add_sink(capture);
    FixedResolver resolver;
    resolver.answers["env:TOKEN"] = std::optional(V::string("s3cr3t-from-env"));
    resolver.answers["env:USER"] = std::optional(V::string("alice"));
    // The secret comes in three shapes: literal text, a single binding, and a binding inside other
    // text. All of them end up containing "s3cr3t", so one search covers them.
    for (std::string secret : {"s3cr3t-literal", "${env:TOKEN}", "Bearer ${env:TOKEN}"}) {
      const ServerAuth auth{"Bearer", std::nullopt, "${env:USER}", secret};
      const ServerAuth resolved = *auth.resolve_expressions(resolver);
      // Proves that the resolved record really holds the secret; without this the searches for its
      // absence would mean nothing.
      EXPECT_NE(resolved.secret.find("s3cr3t"), std::string::npos);
      EXPECT_EQ(resolved.to_debug_string().find("s3cr3t"), std::string::npos);
    }
  }
  log::set_filter(log::Filter(log::Level::Info));
  const auto lines = capture->lines();
  EXPECT_FALSE(lines.empty());  // the username went through the traced resolution
  for (const std::string& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST(SourceFile, DiagnosticFormHidesCredentials) {
  // Only the part before the host counts as credentials. The "@" in the path "/x@y" is ordinary
  // text and must survive, as must the header name.
  const SourceFile source{"api", std::nullopt, "https://bob:pw@host.example/x@y", ServerAuth{std::nullopt, "X-Key", std::nullopt, "pw"}};
  EXPECT_EQ(source.to_debug_string(),
            "SourceFile { name: \"api\", path: None, uri: Some(\"https://[redacted]@host.example/x@y\"), auth: "
            "Some(ServerAuth { scheme: None, header: Some(\"X-Key\"), username: None, secret: \"[redacted]\" }) }");
  EXPECT_EQ(redact_secrets("http://host/a@b"), "http://host/a@b");
  EXPECT_EQ(redact_secrets("not a uri"), "not a uri");
}

// Builds a document with one operation that fills the optional data and one that leaves it out.
// "up" is listed before "down", sequences of both signs are used, and the tags are given as b, a,
// so that ordering and number kinds show in the results.
V1TestCaseDocument sample_document(std::string header) {
  Operation up;
  up.key = "up";
  up.target = "GET /up";
  up.sequence = 3;
  // The options are present but have no members set, which the document form has to keep as an
  // empty map.
  up.data.options = OperationOptions{};
  up.data.parameters = WithSpan<V>{V::map({{"n", V::integer(5)}}), SourceSpan{1, 2}};
  Operation down;
  down.key = "down";
  down.target = "GET /down";
  down.sequence = -2;
  down.tags = {"b", "a"};
  OperationMap operations{{"up", up}, {"down", down}};
  std::vector<SourceFile> sources{SourceFile{"s", "api.yaml", std::nullopt, ServerAuth{std::nullopt, std::nullopt, std::nullopt, "k"}}};
  // The global entry has empty operation data, so its form shows nothing but "apply".
  GlobalMap global{{"g", GlobalData{true, OperationData{}}}};
  return V1TestCaseDocument(std::move(header), "T", std::move(sources), std::move(global), std::move(operations),
                            {PluginDependency::parse("oas:1")});
}

// The header "v1.7" is written as "v1". Fields that are not set are left out, except within auth,
// where they appear as Null. The operation's key is not repeated inside its entry, and spans are
// dropped. Non-negative numbers come out as UInteger, so the parameter 5 changes kind while the
// sequence -2 stays Integer, and the tags come out sorted.
TEST(V1TestCaseDocument, DocumentForm) {
  const V form = sample_document("v1.7").to_data_value();
  const V expected = V::map({
      {"tamso-testcase-file", V::string("v1")},
      {"title", V::string("T")},
      {"sources", V::list({V::map({{"name", V::string("s")},
                                   {"path", V::string("api.yaml")},
                                   {"auth", V::map({{"scheme", V::null()}, {"header", V::null()}, {"username", V::null()},
                                                    {"secret", V::string("k")}})}})})},
      {"plugins", V::list({V::map({{"name", V::string("oas")}, {"version", V::string("1")}})})},
      {"global", V::map({{"g", V::map({{"apply", V::boolean(true)}})}})},
      {"operations", V::map({{"up", V::map({{"target", V::string("GET /up")},
                                            {"parameters", V::map({{"n", V::uinteger(5)}})},
                                            {"options", V::map()},
                                            {"sequence", V::uinteger(3)}})},
                             {"down", V::map({{"target", V::string("GET /down")},
                                              {"tags", V::list({V::string("a"), V::string("b")})},
                                              {"sequence", V::integer(-2)}})}})},
  });
  EXPECT_EQ(form, expected) << form.to_debug_string();

  // With nothing optional given, only the header and the operations remain; the operations are
  // written even when empty.
  const V1TestCaseDocument bare("v1", std::nullopt, {}, std::nullopt, {}, {});
  EXPECT_EQ(bare.to_data_value(), V::map({{"tamso-testcase-file", V::string("v1")}, {"operations", V::map()}}));
}

// The path ends in the byte FF, which is not valid UTF-8. The result is then a single error value
// in place of the map, so a reader cannot mistake it for a document that merely lacks a path.
TEST(V1TestCaseDocument, DocumentFormFailsWholeOnANonUtf8Path) {
  const V1TestCaseDocument document("v1", std::nullopt, {SourceFile{"s", std::string("a\xff"), std::nullopt, std::nullopt}},
                                    std::nullopt, {}, {});
  EXPECT_EQ(document.to_data_value(), V::error("path contains invalid UTF-8 characters"));
}

// This form differs from an operation's entry in the document: it includes the key, nests the data
// under "data", writes empty lists and leaves out the sequence, although that is set to 4 here.
TEST(Operation, OperationFormAlwaysHasTheLists) {
  Operation operation;
  operation.key = "k";
  operation.target = "t";
  operation.sequence = 4;
  operation.data.options = OperationOptions{true};
  EXPECT_EQ(operation.to_data_value(),
            V::map({{"key", V::string("k")},
                    {"target", V::string("t")},
                    {"data", V::map({{"options", V::map({{"followRedirects", V::boolean(true)}})}})},
                    {"include", V::list()},
                    {"exclude", V::list()},
                    {"tags", V::list()}}));
}

TEST(V1TestCaseDocument, InterfaceHandsOutCopiesInKeyOrder) {
  // The original is a temporary that is gone after this line, so what follows works on an
  // independent copy, seen only through the interface.
  const std::unique_ptr<TestCaseDocument> document = sample_document("v1").clone_box();
  const auto operations = document->operations();
  ASSERT_EQ(operations.size(), 2u);
  // "down" comes first although the sample lists "up" before it.
  EXPECT_EQ(operations[0].key, "down");
  EXPECT_EQ(document->clone(), sample_document("v1"));
  EXPECT_EQ(document->clone().tamso_testcase_file(), "v1");
  const std::string debug = document->to_debug_string();
  EXPECT_TRUE(debug.starts_with("V1TestCaseDocument { tamso_testcase_file: \"v1\", title: Some(\"T\"), sources: [SourceFile"));
  // The secret "k" is too short to search for alone, so the check looks for the whole field as it
  // would be printed.
  EXPECT_EQ(debug.find("secret: \"k\""), std::string::npos);
}

}  // namespace
}  // namespace tamso::models
