#include "web/url.h"

#include <gtest/gtest.h>

namespace tamso::web {
namespace {

struct ParseCase {
  const char* input;
  const char* base;  // nullptr: parsed as an absolute URL
  const char* expected;  // the serialisation, or "!" followed by the failure text
};

std::string parse_outcome(const ParseCase& c) {
  Result<Url> url = Url::parse("");
  if (c.base == nullptr) {
    url = Url::parse(c.input);
  } else {
    const auto base = Url::parse(c.base);
    if (!base) return "bad base: " + base.error().message();
    url = Url::parse(c.input, *base);
  }
  return url ? url->href() : "!" + url.error().message();
}

// Examples given in the URL Standard itself.
const ParseCase kStandardExamples[] = {
    {"https:example.org", nullptr, "https://example.org/"},
    {"https://////example.com///", nullptr, "https://example.com///"},
    {"https://example.com/././foo", nullptr, "https://example.com/foo"},
    {"hello:world", "https://example.com/", "hello:world"},
    {"https:example.org", "https://example.com/", "https://example.com/example.org"},
    {"\\example\\..\\demo/.\\", "https://example.com/", "https://example.com/demo/"},
    {"example", "https://example.com/demo", "https://example.com/example"},
    {"file:///C|/demo", nullptr, "file:///C:/demo"},
    {"..", "file:///C:/demo", "file:///C:/"},
    {"file://loc%61lhost/", nullptr, "file:///"},
    {"https://user:password@example.org/", nullptr, "https://user:password@example.org/"},
    {"https://example.org/foo bar", nullptr, "https://example.org/foo%20bar"},
    {"https://EXAMPLE.com/../x", nullptr, "https://example.com/x"},
    {"https://ex ample.org/", nullptr, "!invalid domain character"},
    {"example", nullptr, "!relative URL without a base"},
    {"https://example.com:demo", nullptr, "!invalid port number"},
    {"http://[www.example.com]/", nullptr, "!invalid IPv6 address"},
    {"https://example.org//", nullptr, "https://example.org//"},
    {"https://example.com/[]?[]#[]", nullptr, "https://example.com/[]?[]#[]"},
    {"https://example/%?%#%", nullptr, "https://example/%?%#%"},
    {"https://example/%25?%25#%25", nullptr, "https://example/%25?%25#%25"},
    {"https://faß.ExAmPlE/", nullptr, "https://xn--fa-hia.example/"},
    {"https://0x7F.1/", nullptr, "https://127.0.0.1/"},
    {"https://[0:0:0:0:0:0:0:1]/", nullptr, "https://[::1]/"},
    {"https://[2001:db8:0:0:1:0:0:1]/", nullptr, "https://[2001:db8::1:0:0:1]/"},
    {"https://[0:0:0:0:0:0:0:0]/", nullptr, "https://[::]/"},
    {"https://[::ffff:192.168.0.1]/", nullptr, "https://[::ffff:c0a8:1]/"},
    {"https://1.2.3.4.5/", nullptr, "!invalid IPv4 address"},
    {"https://test.42/", nullptr, "!invalid IPv4 address"},
    {"https://255.255.255.256/", nullptr, "!invalid IPv4 address"},
    {"https://999999999999999999/", nullptr, "!invalid IPv4 address"},
    {"https://4294967295/", nullptr, "https://255.255.255.255/"},
    {"https://xn--/", nullptr, "!invalid international domain name"},
    {"non-spec:/.//p", nullptr, "non-spec:/.//p"},
    {"mailto:someone@example.com?subject=hi", nullptr, "mailto:someone@example.com?subject=hi"},
    {"#frag", "mailto:x", "mailto:x#frag"},
    {"other", "mailto:x", "!relative URL with a cannot-be-a-base base"},
    {"urn:ex ample", nullptr, "urn:ex ample"},
    {"foo://ex<ample/", nullptr, "!invalid domain character"},
    {"foo://EXAMPLE/", nullptr, "foo://EXAMPLE/"},
    {"http://example.com/a'b?c'd", nullptr, "http://example.com/a'b?c%27d"},
    {"foo://h/?c'd", nullptr, "foo://h/?c'd"},
    {"  \thttp://a\n.example/ ", nullptr, "http://a.example/"},
    {"http://example.com:80/", nullptr, "http://example.com/"},
    {"ws://example.com:80/", nullptr, "ws://example.com/"},
    {"https://example.com:0443/", nullptr, "https://example.com/"},
    {"http://user@:8080/", nullptr, "!empty host"},
};

TEST(Url, ParsesTheStandardsExamples) {
  for (const auto& c : kStandardExamples) {
    EXPECT_EQ(parse_outcome(c), c.expected) << "input '" << c.input << "' base " << (c.base ? c.base : "none");
  }
}

// Cases that the callers of the parser rely on: reference resolution for paths given with a
// base, and the failure texts that reach users.
const ParseCase kCallerCases[] = {
    {"", nullptr, "!relative URL without a base"},
    {"http://", nullptr, "!empty host"},
    {"http://:80/", nullptr, "!empty host"},
    {"http://h:99999/", nullptr, "!invalid port number"},
    {"http://h:8o/", nullptr, "!invalid port number"},
    {"http://[::1/", nullptr, "!invalid IPv6 address"},
    {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "!invalid IPv6 address"},
    {"localhost:8080", nullptr, "localhost:8080"},
    {"http://localhost:8080", nullptr, "http://localhost:8080/"},
    {"http://localhost:0", nullptr, "http://localhost:0/"},
    {"pets", "http://localhost:8080/", "http://localhost:8080/pets"},
    {"pets", "http://localhost:8080/api/", "http://localhost:8080/api/pets"},
    {"pets?x=1", "http://h/", "http://h/pets?x=1"},
    {"/abs", "http://h/a/b?q=1#f", "http://h/abs"},
    {"http://other:81/x", "http://h/", "http://other:81/x"},
    {"//other/x", "https://h/a", "https://other/x"},
    {"?only", "http://h/a/b?q=1#f", "http://h/a/b?only"},
    {"../../../up", "http://h/a/b", "http://h/up"},
    {"", "http://h/a?q#f", "http://h/a?q"},
    {"http://u:p@h/", nullptr, "http://u:p@h/"},
    {"http://u@h@x/", nullptr, "http://u%40h@x/"},
    {"http://:p@h/", nullptr, "http://:p@h/"},
    {"http://münchen.example/", nullptr, "http://xn--mnchen-3ya.example/"},
    {"http://%41.example/", nullptr, "http://a.example/"},
    {"http://%zz.example/", nullptr, "!invalid domain character"},
    {"http://h/ä?ä#ä", nullptr, "http://h/%C3%A4?%C3%A4#%C3%A4"},
    {"HTTP://H/%7e", nullptr, "http://h/%7e"},
};

TEST(Url, ResolvesReferencesAndReportsFailures) {
  for (const auto& c : kCallerCases) {
    EXPECT_EQ(parse_outcome(c), c.expected) << "input '" << c.input << "' base " << (c.base ? c.base : "none");
  }
}

TEST(Url, ExposesComponents) {
  const auto url = Url::parse("https://user:pa%20ss@Example.com:8443/a/b%20c?q=1#frag");
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pa%20ss");
  EXPECT_EQ(url->host_str(), "example.com");
  EXPECT_EQ(url->host()->kind(), Host::Kind::Domain);
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b%20c");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b%20c"}));
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "frag");

  const auto plain = Url::parse("https://tenant.example");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->port(), std::nullopt);
  EXPECT_EQ(plain->port_or_known_default(), 443);
  EXPECT_EQ(plain->path(), "/");
  EXPECT_EQ(plain->query(), std::nullopt);

  const auto opaque = Url::parse("mailto:x@example.com");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->host(), std::nullopt);
  EXPECT_EQ(opaque->path(), "x@example.com");
}

struct SetterCase {
  const char* url;
  const char* path;   // nullptr: path left alone
  const char* query;  // nullptr: query removed; "~" leaves it alone
  const char* expected;
};

TEST(Url, PathAndQuerySettersEncodeWhatTheComponentCannotHold) {
  const SetterCase cases[] = {
      {"http://h/api", "/api/pets?x=1", "~", "http://h/api/pets%3Fx=1"},
      {"http://h/api", "/a#b c", "~", "http://h/a%23b%20c"},
      {"http://h/api", "pets", "~", "http://h/pets"},
      {"http://h/api", "", "~", "http://h/"},
      {"http://h/x/y?q=1#f", "/", "~", "http://h/?q=1#f"},
      {"https://t.example/base/?x=1", "/auth/jwt-tokens", "~", "https://t.example/auth/jwt-tokens?x=1"},
      {"http://h/a/../b", "/a/../b", "~", "http://h/b"},
      {"foo://h/x", "", "~", "foo://h"},
      {"mailto:x", "/y", "~", "mailto:x"},
      {"http://h/p?old=1", nullptr, "a=1&b=x", "http://h/p?a=1&b=x"},
      {"http://h/p?old=1", nullptr, "", "http://h/p?"},
      {"http://h/p?old=1", nullptr, nullptr, "http://h/p"},
      {"http://h/p#f", nullptr, "a=x y&c='#", "http://h/p?a=x%20y&c=%27%23#f"},
      {"foo://h/p", nullptr, "c='", "foo://h/p?c='"},
      {"http://h/p", nullptr, "?lead", "http://h/p??lead"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    if (c.path != nullptr) url->set_path(c.path);
    if (c.query == nullptr) url->set_query(std::nullopt);
    else if (std::string_view(c.query) != "~") url->set_query(c.query);
    EXPECT_EQ(url->href(), c.expected) << c.url << " path " << (c.path ? c.path : "-") << " query "
                                       << (c.query ? c.query : "none");
    // The serialisation always reads back as the same URL.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(Url, FragmentSetterEncodes) {
  auto url = Url::parse("http://h/p#old");
  ASSERT_TRUE(url);
  url->set_fragment("a b`");
  EXPECT_EQ(url->href(), "http://h/p#a%20b%60");
  url->set_fragment(std::nullopt);
  EXPECT_EQ(url->href(), "http://h/p");
}

}  // namespace
}  // namespace tamso::web
