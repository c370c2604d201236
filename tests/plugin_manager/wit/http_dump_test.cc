#include "plugin_manager/wit/http_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::plugin_manager::wit::pack_unpack {
namespace {

using models::DataValue;

DataValue str(std::string text) { return DataValue::string(std::move(text)); }
DataValue bytes(std::vector<std::uint8_t> data) { return DataValue::from_byte_slice(data); }

const std::string kRequestHeader = "──── Request ───────────────────────────────────────────────\n";
const std::string kResponseHeader = "──── Response ──────────────────────────────────────────────\n";
const std::string kFooter = "────────────────────────────────────────────────────────────\n";

std::string request_dump(const std::string& lines) { return "\n" + kRequestHeader + lines + kFooter; }
std::string response_dump(const std::string& lines) { return "\n" + kResponseHeader + lines + kFooter; }

TEST(HttpDumpTest, FramesAreSixtyCharactersWide) {
  for (const std::string& line : {kRequestHeader, kResponseHeader, kFooter}) {
    std::size_t characters = 0;
    for (unsigned char c : line) characters += (c & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_EQ(characters, 61u) << line;  // with the line end
  }
}

TEST(HttpDumpTest, RequestLines) {
  const std::vector<std::pair<DataValue, std::string>> cases = {
      {DataValue::map({{"base-uri", str("srv")},
                       {"path", str("/pets")},
                       {"query", str("limit=1")},
                       {"headers", DataValue::map({{"b", str("2")}, {"a", str("1")}})}}),
       "Host srv\nGET /pets?limit=1\na: 1\nb: 2\n"},
      {DataValue::map(), "GET /\n"},
      {DataValue::list({str("not a map")}), "GET /\n"},
      {DataValue::map({{"query", DataValue::integer(3)}}), "GET /?\n"},
      {DataValue::map({{"method", str("POST")}, {"path", str("/x")}, {"base-uri", DataValue::integer(1)}}),
       "POST /x\n"},
      {DataValue::map({{"method", DataValue::integer(1)}, {"path", DataValue()}}), "GET /\n"},
      {DataValue::map({{"headers", DataValue::map({{"X-Count", DataValue::integer(2)}})}}), "GET /\nX-Count: \n"},
      {DataValue::map({{"headers", str("a: 1")}}), "GET /\n"},
      {DataValue::map({{"body", str("{\"a\":1}")}}), "GET /\n\n{\"a\":1}\n"},
      {DataValue::map({{"body", DataValue::map({{"a", str("1")}})}}), "GET /\n"},
  };
  for (const auto& [request, lines] : cases) {
    EXPECT_EQ(dump_http_request(request), request_dump(lines)) << request.to_debug_string();
  }
}

TEST(HttpDumpTest, ResponseLines) {
  std::string ab_32;
  for (int i = 0; i < 32; ++i) ab_32 += "AB";
  const std::vector<std::pair<DataValue, std::string>> cases = {
      {DataValue::map({{"status-code", DataValue::uinteger(200)}, {"body", str("ok")}}), "200\n\nok\n"},
      {DataValue::map({{"status_code", DataValue::integer(404)}}), "404\n"},
      {DataValue::map({{"status-code", str("201")}, {"status_code", DataValue::integer(1)}}), "201\n"},
      {DataValue::map(), "??\n"},
      {DataValue::map({{"body", bytes({'h', 'i'})}}), "??\n\nhi\n"},
      {DataValue::map({{"body", bytes({0x00, 0xFF, 0x10})}}), "??\n\n3 Bytes (0FF10)\n"},
      {DataValue::map({{"body", bytes(std::vector<std::uint8_t>(40, 0xAB))}}),
       "??\n\n40 Bytes (" + ab_32 + "...)\n"},
      {DataValue::map({{"body", bytes(std::vector<std::uint8_t>(32, 0xFF))}}),
       "??\n\n32 Bytes (" + std::string(64, 'F') + ")\n"},
  };
  for (const auto& [response, lines] : cases) {
    EXPECT_EQ(dump_http_response(response), response_dump(lines)) << response.to_debug_string();
  }
}

TEST(HttpDumpTest, CredentialsAreRedacted) {
  const DataValue request = DataValue::map({
      {"base-uri", str("https://user:secret@api.example:8443/v1")},
      {"path", str("http://u:p@other/x?y=1")},
      {"query", str("token=t1&page=2&api_key=k2")},
      {"headers", DataValue::map({{"Authorization", str("Bearer t0ken")},
                                  {"proxy-authorization", str("Basic abc")},
                                  {"COOKIE", str("session=1")},
                                  {"x-api-key", str("k3")},
                                  {"Api-Key", str("k4")},
                                  {"Accept", str("*/*")}})},
  });
  EXPECT_EQ(dump_http_request(request),
            request_dump("Host https://[redacted]@api.example:8443/v1\n"
                         "GET http://[redacted]@other/x?y=1?token=[redacted]&page=2&api_key=[redacted]\n"
                         "Accept: */*\nApi-Key: [redacted]\nAuthorization: [redacted]\nCOOKIE: [redacted]\n"
                         "proxy-authorization: [redacted]\nx-api-key: [redacted]\n"));

  const DataValue response = DataValue::map(
      {{"status-code", DataValue::integer(200)}, {"headers", DataValue::map({{"Set-Cookie", str("id=42")}})}});
  EXPECT_EQ(dump_http_response(response), response_dump("200\nSet-Cookie: [redacted]\n"));
}

TEST(HttpDumpTest, UrlsWithoutUserInfoStayAsTheyAre) {
  for (const char* base : {"srv", "http://api.example/a@b", "http://h/?q=a@b", "user:pw@host:1"}) {
    const std::string shown = dump_http_request(DataValue::map({{"base-uri", str(base)}}));
    const bool redacted = shown.find("[redacted]") != std::string::npos;
    EXPECT_EQ(redacted, std::string_view(base) == "user:pw@host:1") << shown;
  }
}

}  // namespace
}  // namespace tamso::plugin_manager::wit::pack_unpack
