/*
 * Checks which configured server, if any, is chosen for a request URL. Each table row builds a
 * numbered map of servers, passes it with a URL to the selection, and compares the result with the
 * entry expected, or with no result. The rows cover path matching, ties between entries, and how
 * scheme, host, port and user information are compared.
 */
#include "config/server_selection.h"

#include <gtest/gtest.h>

namespace tamso::config {
namespace {

// Builds the numbered map for a row. The secret is derived from the number, so entries 3 and 7
// with the same URL still differ ("s3" and "s7") and comparing whole servers shows which one was
// chosen.
std::map<std::uint64_t, Server> servers(std::initializer_list<std::pair<std::uint64_t, std::string>> urls) {
  std::map<std::uint64_t, Server> map;
  for (const auto& [number, url] : urls) map[number] = Server{url, "Bearer", std::nullopt, std::nullopt, "s" + std::to_string(number)};
  return map;
}

TEST(SelectServerForUrl, ChoosesTheServerCoveringTheUrl) {
  struct Case {
    const char* name;
    std::map<std::uint64_t, Server> servers;
    const char* url;
    std::optional<std::uint64_t> expected;  // the entry number whose copy comes back
  } cases[] = {
      {"longest path wins", servers({{1, "https://h/api"}, {2, "https://h/api/next"}}), "https://h/api/next/items", 2},
      {"equal urls: smallest entry", servers({{7, "https://h/api"}, {3, "https://h/api"}}), "https://h/api/x", 3},
      {"server path ending in slash needs it", servers({{1, "https://h/api/"}}), "https://h/api", std::nullopt},
      {"whole path matches", servers({{1, "https://h/api"}}), "https://h/api", 1},
      {"query after the path", servers({{1, "https://h/api"}}), "https://h/api?x=1", 1},
      {"path ends inside a segment", servers({{1, "https://h/api"}}), "https://h/apix", std::nullopt},
      {"bare host serves every path", servers({{1, "https://h"}}), "https://h/a/b", 1},
      {"bare host with slash", servers({{1, "https://h/"}}), "https://h/a", 1},
      {"case counts in the path", servers({{1, "https://h/API"}}), "https://h/api", std::nullopt},
      {"case counts in the host", servers({{1, "https://H"}}), "https://h/", std::nullopt},
      {"no match", servers({{1, "https://a"}}), "https://b/", std::nullopt},
      // Credentials must never reach another host.
      {"longer host name", servers({{1, "https://api.example.com"}}), "https://api.example.com.evil.net/x",
       std::nullopt},
      {"user information hides the host", servers({{1, "https://api.example.com"}}),
       "https://api.example.com@evil.net/x", std::nullopt},
      {"host cut short", servers({{1, "https://api.example.co"}}), "https://api.example.com/", std::nullopt},
      {"backslash in the authority", servers({{1, "https://api.example.com"}}), "https://api.example.com\\@evil.net/",
       std::nullopt},
      {"user information on the right host", servers({{1, "https://api.example.com"}}),
       "https://me@api.example.com/x", 1},
      {"other scheme", servers({{1, "https://h"}}), "http://h/", std::nullopt},
      {"other port", servers({{1, "http://localhost:8080"}}), "http://localhost:8081/", std::nullopt},
      {"same port", servers({{1, "http://localhost:8080/api"}}), "http://localhost:8080/api/pets", 1},
      {"default port written out", servers({{1, "https://h:443/api"}}), "https://h/api/x", 1},
      {"bracketed IPv6 host", servers({{1, "http://[::1]:8080"}}), "http://[::1]:8080/x", 1},
      {"empty server url matches nothing", servers({{1, ""}}), "https://h/", std::nullopt},
      {"relative url matches nothing", servers({{1, "https://h"}}), "/relative", std::nullopt},
      {"empty url is skipped for a real one", servers({{1, ""}, {2, "https://h"}}), "https://h/", 2},
  };
  for (const auto& c : cases) {
    const auto chosen = select_server_for_url(c.servers, c.url);
    // Rows without an expected number end here, since there is no entry to look up below.
    if (!c.expected) {
      EXPECT_FALSE(chosen.has_value()) << c.name;
      continue;
    }
    // Must be fatal: the next line dereferences the result, which is undefined when it is empty.
    ASSERT_TRUE(chosen.has_value()) << c.name;
    // The expected number has to be a key of the row's own map, or at() throws.
    EXPECT_EQ(*chosen, c.servers.at(*c.expected)) << c.name;
  }
  // Having no server map at all gives no result, just like a map in which nothing matches.
  EXPECT_FALSE(select_server_for_url(std::nullopt, "https://h/").has_value());
}

}  // namespace
}  // namespace tamso::config
