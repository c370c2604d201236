#pragma once
// Suggestions of local development servers, and whether a server URL answers.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "init/port_suggestion.h"

namespace tamso::init {

/// A port local development servers commonly listen on.
struct PortRow {
  std::uint16_t port;
  std::string_view label;
};

/// The ports probed, in probing and listing order.
inline constexpr std::array<PortRow, 14> kPortTable{{
    {3000, "Node / React / Bun / Rails"},
    {3001, "Node alt"},
    {4000, "Apollo GraphQL / Phoenix"},
    {4200, "Angular"},
    {4321, "Astro"},
    {5000, "Flask / .NET"},
    {5173, "Vite"},
    {7071, "Azure Functions"},
    {8000, "HTTP Dev Server"},
    {8080, "HTTP Dev Server"},
    {8443, "HTTPS Dev Server"},
    {8787, "Cloudflare Workers"},
    {8888, "Jupyter Notebook"},
    {9000, "Alt Local Dev"},
}};

/// Time limits of the probe: the TCP connect to 127.0.0.1, then the whole HTTP GET.
struct ProbeLimits {
  std::chrono::milliseconds connect{150};
  std::chrono::milliseconds request{500};
};

/// Probes `table` row by row: a port counts as answering when a TCP connection to 127.0.0.1 opens
/// and a GET of "http://localhost:PORT/" then gets any HTTP response. One suggestion per row:
/// the answering ones first, then the rest, each group in table order.
std::vector<PortSuggestion> probe_ports(std::span<const PortRow> table, ProbeLimits limits = {});

/// probe_ports over kPortTable.
std::vector<PortSuggestion> probe_local_ports();

/// True when a GET of `url` (the text unchanged) gets any HTTP response within 2 seconds.
bool check_server_reachable(std::string_view url);

}  // namespace tamso::init
