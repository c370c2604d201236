/*
 * Checks the guesses at a local server's address and the test of whether a given address answers.
 * Loopback servers that answer, one that accepts connections but stays silent, and a closed port
 * stand for the cases a user may meet. `probe_ports` is given a small table of these, so its order
 * can be checked exactly, while the built-in table is checked without assuming what runs on the
 * machine.
 */
#include "init/port_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "web/client_test_server.h"
#include "web/closed_port.h"

namespace tamso::init {
namespace {

using support::testing::LoopbackServer;
using web::testing::client_test_server;

// A port that accepts connections but never answers HTTP: every answer is held until the server stops.
LoopbackServer silent_server() {
  return LoopbackServer(
      [](const support::testing::RecordedRequest&) { return support::testing::Answer{.hang = true}; });
}

std::string url_of(std::uint16_t port) { return "http://localhost:" + std::to_string(port); }

// Answering ports (any status: the test server answers "/" with 404) come first in table order,
// then the rest in table order, a silent port among them.
TEST(PortProbe, AnsweringPortsFirstThenTheRestInTableOrder) {
  LoopbackServer first = client_test_server();
  LoopbackServer second = client_test_server();
  LoopbackServer silent = silent_server();
  // Taken after the three servers have their ports, so none of them can be given this one.
  const std::uint16_t closed = web::testing::closed_port();
  // `second` stands before `first` here, so the expected order can come from the table but not
  // from the order in which the servers were started.
  const std::vector<PortRow> table{
      {closed, "closed"}, {second.port(), "second"}, {silent.port(), "silent"}, {first.port(), "first"}};
  const auto suggestions = probe_ports(table);
  const std::vector<PortSuggestion> expected{
      {url_of(second.port()), "second", PortSource::Answered},
      {url_of(first.port()), "first", PortSource::Answered},
      {url_of(closed), "closed", PortSource::Table},
      {url_of(silent.port()), "silent", PortSource::Table},
  };
  EXPECT_EQ(suggestions, expected);
}

TEST(PortProbe, LocalPortsListEveryTableRowOnce) {
  const auto suggestions = probe_local_ports();
  ASSERT_EQ(suggestions.size(), kPortTable.size());
  // Which ports answer differs between machines, so order and source are left out. Equal sizes,
  // with every row's address present, show that nothing is missing or added.
  std::set<std::string> urls;
  for (const auto& s : suggestions) urls.insert(s.url);
  for (const auto& row : kPortTable) EXPECT_TRUE(urls.contains(url_of(row.port))) << row.port;
  EXPECT_EQ(kPortTable.front().port, 3000);
  EXPECT_EQ(kPortTable[9].label, "HTTP Dev Server");
}

struct ReachCase {
  std::string_view what;
  std::string url;
  bool reachable;
};

// Even a 500 shows that a server is there. Text that is not a URL, or is empty, has to give a
// plain false, and the silent server checks that the wait for an answer ends.
TEST(ServerCheck, AnyHttpResponseCountsAsReachable) {
  LoopbackServer server = client_test_server();
  LoopbackServer silent = silent_server();
  const std::vector<ReachCase> cases{
      {"200", server.url("/status/200"), true},
      {"404", server.url("/status/404"), true},
      {"500", server.url("/status/500"), true},
      {"closed port", url_of(web::testing::closed_port()), false},
      {"no HTTP answer", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", false},
      {"not a URL", "not a url", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_server_reachable(c.url), c.reachable) << c.what;
}

}  // namespace
}  // namespace tamso::init
