/*
 * Pins the exact JSON text of a usage event. `encode_usage_event` writes the outer, user and
 * platform members in a fixed order, leaves out absent ones and sorts only the event details; text
 * it cannot encode comes back as an error value. The tests compare whole strings, so a change of
 * order, spacing or escaping fails them.
 */
#include "analytics/usage_event.h"

#include <gtest/gtest.h>

namespace tamso::analytics {
namespace {

using nlohmann::json;

const PlatformDetails kPlatform{"Debian GNU/Linux", "12", "x86_64", "0.0.13"};

TEST(UsageEventTest, EncodesMembersInTheirFixedOrderAndDetailsSorted) {
  UsageEvent event{"Tamso Test Executed", UserDetails{"u-1", "org-9", "acme", "write"}, kPlatform, json::object()};
  // Added in reverse order: the encoding must sort them by bytes ("Z" before "a").
  event.event_details["user_agent"] = "Tamso/0.0.13";
  // Sorting applies to keys; a list keeps its order, so `["z","a"]` is expected unchanged.
  event.event_details["contract_plugins"] = {"z", "a"};
  event.event_details["app_name"] = "Contract Test";
  event.event_details["Zeta"] = 1;
  EXPECT_EQ(encode_usage_event(event).value(),
            R"({"eventName":"Tamso Test Executed",)"
            R"("userDetails":{"userId":"u-1","orgId":"org-9","tenantId":"acme","scope":"write"},)"
            R"("platformDetails":{"osName":"Debian GNU/Linux","osVersion":"12","arch":"x86_64","appVersion":"0.0.13"},)"
            R"("eventDetails":{"Zeta":1,"app_name":"Contract Test","contract_plugins":["z","a"],)"
            R"("user_agent":"Tamso/0.0.13"}})");
}

TEST(UsageEventTest, LeavesOutAbsentUserDetailsAndTheirAbsentMembers) {
  UsageEvent without_user{"Tamso Prompt Generated", std::nullopt, kPlatform, json::object()};
  EXPECT_EQ(encode_usage_event(without_user).value(),
            R"({"eventName":"Tamso Prompt Generated",)"
            R"("platformDetails":{"osName":"Debian GNU/Linux","osVersion":"12","arch":"x86_64","appVersion":"0.0.13"},)"
            R"("eventDetails":{}})");

  UsageEvent sparse_user = without_user;
  // Absent members of a present user lose their key instead of becoming null: only `userId` and
  // `tenantId` are written.
  sparse_user.user_details = UserDetails{"sub-1", std::nullopt, "acme", std::nullopt};
  EXPECT_EQ(encode_usage_event(sparse_user).value(),
            R"({"eventName":"Tamso Prompt Generated","userDetails":{"userId":"sub-1","tenantId":"acme"},)"
            R"("platformDetails":{"osName":"Debian GNU/Linux","osVersion":"12","arch":"x86_64","appVersion":"0.0.13"},)"
            R"("eventDetails":{}})");
}

TEST(UsageEventTest, EscapesTextsAsJsonRequires) {
  UsageEvent event{"Tamso \"Test\"", std::nullopt, {"a\\b", "line\nbreak\x01", "x86_64", "é/ü"}, json::object()};
  EXPECT_EQ(encode_usage_event(event).value(),
            R"({"eventName":"Tamso \"Test\"",)"
            R"("platformDetails":{"osName":"a\\b","osVersion":"line\nbreak\u0001",)"
            R"("arch":"x86_64","appVersion":"é/ü"},)"
            R"("eventDetails":{}})");
}

TEST(UsageEventTest, TextThatIsNotUtf8FailsToEncode) {
  // "0.0." fills indexes 0 to 3, so the bad byte is reported at index 4 of the app version.
  UsageEvent event{"Tamso Test Executed", std::nullopt, {"Linux", "6", "x86_64", "0.0.\xff"}, json::object()};
  auto encoded = encode_usage_event(event);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(),
            "the usage event cannot be encoded as JSON: invalid UTF-8 byte at index 4: 0xFF");
}

}  // namespace
}  // namespace tamso::analytics
