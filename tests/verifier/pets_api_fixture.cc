/*
 * Answers requests from fixed JSON text by method and target and keeps no state: a posted pet is
 * echoed but does not show up in a later GET.
 */
#include "pets_api.h"

#include <string_view>

namespace tamso::verifier::testing {

namespace {

// The single-pet answers in pets_api() repeat these objects by hand, so a change here needs the
// same change there.
constexpr std::string_view kPets = R"([{"id":1,"name":"Rex","tag":"dog"},{"id":2,"name":"Tom","tag":"cat"}])";

support::testing::Answer json(int status, std::string_view reason, std::string body) {
  return {status, std::string(reason), {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace

support::testing::Answer pets_api(const support::testing::RecordedRequest& request) {
  const std::string& method = request.method;
  const std::string& target = request.target;
  // Targets are compared whole, so "/pets/" or an unlisted id such as "/pets/3" falls through to
  // the 404.
  if (method == "GET" && target == "/pets") return json(200, "OK", std::string(kPets));
  if (method == "GET" && target == "/pets/1") return json(200, "OK", R"({"id":1,"name":"Rex","tag":"dog"})");
  if (method == "GET" && target == "/pets/2") return json(200, "OK", R"({"id":2,"name":"Tom","tag":"cat"})");
  if (method == "POST" && target == "/pets") return json(201, "Created", request.body);
  return json(404, "Not Found", R"({"error":"not found"})");
}

}  // namespace tamso::verifier::testing
