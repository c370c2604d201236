#pragma once
// The secrets every output is fed in its tests, in the forms the system writes them, and the check
// that none of them shows.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tamso::support::testing {

/// The secret values themselves; none may appear in any output.
inline const std::vector<std::string> kPlantedValues = {"pl4nted-auth-t0ken", "pl4nted-qu3ry", "pl4nted-b3arer",
                                                        "pl4nted-pa55"};

/// Texts carrying them: header lines, a URL with user info and a secret query value inside
/// parentheses, a header map in its quoted form.
inline const std::vector<std::string> kPlantedTexts = {
    "X-Auth-Token: pl4nted-auth-t0ken",
    "Sending (http://ada:pl4nted-pa55@127.0.0.1:9/pets?api_key=pl4nted-qu3ry&page=1), then more",
    R"({"authorization": "Bearer pl4nted-b3arer", "x-auth-token": "pl4nted-auth-t0ken"})",
};

/// Fails the test for every planted value found in `text`.
inline void expect_no_planted_secret(std::string_view text, std::string_view where) {
  for (const std::string& value : kPlantedValues) {
    EXPECT_EQ(text.find(value), std::string_view::npos) << where << " shows " << value << ":\n" << text;
  }
}

}  // namespace tamso::support::testing
