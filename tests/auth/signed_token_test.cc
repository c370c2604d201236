/*
 * Checks the two ways of reading a token: full validation against a key set, and decoding of the
 * claims without verification. Tokens are signed by keys made during the test, then damaged,
 * re-labelled or paired with an altered key set. Comparing the complete error text shows which
 * check refused a token, and so fixes the order of the checks as well. Most validation tests pass
 * a fixed time, so their expiry results don't depend on when they run.
 */
#include "auth/signed_token.h"

#include <gtest/gtest.h>

#include "auth/jwt/base64url.h"
#include "auth/log_recorder.h"
#include "auth/token_fixture.h"

namespace tamso::auth {
namespace {

using jwt::Algorithm;
using nlohmann::json;
using testing::jwks_of;
using testing::now_seconds;
using testing::segment;
using testing::TestKey;
using testing::valid_claims;

// Stands in for the current time; expiry values are written as offsets from it.
constexpr std::int64_t kNow = 1'800'000'000;

// Success becomes "no error", so a token that is wrongly accepted shows up as a plain text
// mismatch.
std::string error_text(const AuthResult<Claims>& result) {
  return result ? std::string("no error") : result.error().display();
}

TEST(ValidateJwt, AcceptsEverySignatureAlgorithm) {
  for (Algorithm alg : {Algorithm::RS256, Algorithm::RS384, Algorithm::RS512, Algorithm::PS256, Algorithm::PS384,
                        Algorithm::PS512, Algorithm::ES256, Algorithm::ES384, Algorithm::EdDSA, Algorithm::HS256,
                        Algorithm::HS512}) {
    // A new key is made for each algorithm, and its own public description forms the key set, so
    // signing and checking must agree on the format.
    auto key = TestKey::make(alg, "k1");
    auto claims = validate_jwt_at(key.sign(valid_claims(kNow + 600)), jwks_of({key.jwk()}), kNow);
    ASSERT_TRUE(claims) << jwt::algorithm_name(alg) << ": " << claims.error().display();
    EXPECT_EQ(claims->sub, "user-1");
    EXPECT_EQ(claims->email, "ada@example.com");

    // The same token with one payload byte changed must fail the signature check.
    std::string token = key.sign(valid_claims(kNow + 600));
    // The first dot ends the header and the last one starts the signature. Swapping what lies
    // between moves the expiry from 1800000600 to 1800000601, which is still a valid claim, so
    // only the signature check can refuse the token.
    auto dot = token.find('.');
    std::string forged = token.substr(0, dot + 1) + segment(valid_claims(kNow + 601)) +
                         token.substr(token.rfind('.'));
    EXPECT_EQ(error_text(validate_jwt_at(forged, jwks_of({key.jwk()}), kNow)),
              "invalid token: JWT validation failed: InvalidSignature")
        << jwt::algorithm_name(alg);
  }
}

// The limit is inclusive: at time 1800000000 an expiry of 1799999940 is still accepted, and
// 1799999939 is not. An expiry of 0 counts as long expired, not as missing.
TEST(ValidateJwt, ExpiryAllowsSixtySecondsOfLeeway) {
  auto key = TestKey::make(Algorithm::ES256, "k1");
  std::string jwks = jwks_of({key.jwk()});
  struct Case {
    std::int64_t exp;
    bool valid;
  } cases[] = {{kNow - 59, true}, {kNow - 60, true}, {kNow - 61, false}, {0, false}};
  for (const auto& c : cases) {
    auto claims = validate_jwt_at(key.sign(valid_claims(c.exp)), jwks, kNow);
    if (c.valid) {
      EXPECT_TRUE(claims) << c.exp;
    } else {
      ASSERT_FALSE(claims) << c.exp;
      // Compares the error value itself, since callers need to tell an expired token from an
      // invalid one.
      EXPECT_EQ(claims.error(), AuthErrorKind::token_expired());
    }
  }
}

TEST(ValidateJwt, LogsItsSteps) {
  // Must be created before the first validation, or the opening records would be lost.
  testing::LogRecorder recorder;
  auto key = TestKey::make(Algorithm::ES256, "k7");
  std::string jwks = jwks_of({key.jwk()});
  // An expiry equal to the current time passes thanks to the leeway, while the next token, 100
  // seconds old, does not. The two calls therefore log one success and one expiry, and their order
  // in the list matters.
  ASSERT_TRUE(validate_jwt_at(key.sign(valid_claims(kNow)), jwks, kNow));
  ASSERT_FALSE(validate_jwt_at(key.sign(valid_claims(kNow - 100)), jwks, kNow));
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                  "TRACE tamso_auth::jwks: validating JWT against JWKS kid=k7",
                                  "TRACE tamso_auth::jwks: JWT validated successfully sub=user-1",
                                  "TRACE tamso_auth::jwks: validating JWT against JWKS kid=k7",
                                  "DEBUG tamso_auth::jwks: JWT has expired",
                              }));
}

TEST(ValidateJwt, RefusesWithTheFailingCheck) {
  // Both keys share the id "k1", so looking up a key succeeds in the mixed cases and the mismatch
  // is left for a later check to find.
  auto rsa = TestKey::make(Algorithm::RS256, "k1");
  auto ec = TestKey::make(Algorithm::ES256, "k1");
  json rsa_jwk = rsa.jwk();
  // The helpers take the key by value and change the copy, so `rsa_jwk` stays intact for the other
  // rows.
  auto without = [](json jwk, const char* member) {
    jwk.erase(member);
    return jwk;
  };
  auto with = [](json jwk, const char* member, json value) {
    jwk[member] = std::move(value);
    return jwk;
  };
  // A null value removes the claim instead of writing a null, which is how the row without a name
  // is made.
  auto claims_with = [](const char* member, json value) {
    json claims = valid_claims(kNow + 600);
    if (value.is_null()) claims.erase(member);
    else claims[member] = std::move(value);
    return claims;
  };
  // Used by the rows where the key set is at fault, so the token itself can't be the cause of the
  // error.
  std::string good = rsa.sign(valid_claims(kNow + 600));
  // Each row should fail at one known check. Offsets in the messages count from zero: in "a=b" the
  // refused symbol is "=", code 61, at offset 1. The cut-off key set has 10 characters, so its end
  // is reported at column 11. An EC key labelled RS256 passes the comparison of algorithm names
  // and is refused only in the validation itself. The exp of 1.7e9 lies before the test's time,
  // yet the type error is reported, so claim types are checked before expiry.
  struct Case {
    std::string name, token, jwks, error;
  } cases[] = {
      {"two segments", "abc.def", jwks_of({rsa_jwk}), "invalid token: invalid JWT header: InvalidToken"},
      {"header not base64", "a=b.def.ghi", jwks_of({rsa_jwk}),
       "invalid token: invalid JWT header: Base64 error: invalid symbol 61 at offset 1"},
      {"unknown algorithm", segment({{"alg", "XS256"}, {"kid", "k1"}}) + ".e30.c2ln", jwks_of({rsa_jwk}),
       "invalid token: invalid JWT header: JSON error: unknown variant `XS256`, expected one of `HS256`, `HS384`, "
       "`HS512`, `ES256`, `ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA`"},
      // Without a key id the key set is not even parsed.
      {"no kid", rsa.sign(valid_claims(kNow + 600), {{"kid", nullptr}}), "not json",
       "invalid token: JWT header missing 'kid' field"},
      {"key set not json", good, "{\"keys\": [", "invalid token: invalid JWKS: parse error at line 1, column 11: "
                                                 "syntax error while parsing value - unexpected end of input; "
                                                 "expected '[', '{', or a literal"},
      {"key set without keys", good, "{}", "invalid token: invalid JWKS: missing field `keys`"},
      {"unknown key algorithm", good, jwks_of({with(rsa_jwk, "alg", "A128KW")}),
       "invalid token: invalid JWKS: unknown variant `A128KW`, expected one of `HS256`, `HS384`, `HS512`, `ES256`, "
       "`ES384`, `RS256`, `RS384`, `RS512`, `PS256`, `PS384`, `PS512`, `EdDSA`, `RSA1_5`, `RSA-OAEP`, "
       "`RSA-OAEP-256`"},
      {"no key with that kid", good, jwks_of({with(rsa_jwk, "kid", "other")}),
       "invalid token: no JWK found for kid 'k1'"},
      {"only key lacks kid", good, jwks_of({without(rsa_jwk, "kid")}), "invalid token: no JWK found for kid 'k1'"},
      {"key lacks alg", good, jwks_of({without(rsa_jwk, "alg")}),
       "invalid token: JWK for kid 'k1' does not specify an 'alg' field"},
      {"encryption key", good, jwks_of({with(rsa_jwk, "alg", "RSA-OAEP")}),
       "invalid token: JWK for kid 'k1' specifies an unrecognised algorithm"},
      {"algorithms differ", rsa.sign(valid_claims(kNow + 600), {{"alg", "RS512"}}), jwks_of({rsa_jwk}),
       "invalid token: JWT header algorithm 'RS512' does not match JWKS algorithm 'RS256' for kid 'k1'"},
      {"modulus not base64", good, jwks_of({with(rsa_jwk, "n", "**")}),
       "invalid token: unusable JWK for kid 'k1': Base64 error: invalid symbol 42 at offset 0"},
      {"modulus missing", good, jwks_of({without(rsa_jwk, "n")}),
       "invalid token: unusable JWK for kid 'k1': JSON error: missing field `n`"},
      {"key of another type", good, jwks_of({with(ec.jwk(), "alg", "RS256")}),
       "invalid token: JWT validation failed: InvalidAlgorithm"},
      {"signed by another key", ec.sign(valid_claims(kNow + 600)),
       jwks_of({TestKey::make(Algorithm::ES256, "k1").jwk()}), "invalid token: JWT validation failed: InvalidSignature"},
      {"another audience", rsa.sign(claims_with("aud", "web")), jwks_of({rsa_jwk}),
       "invalid token: JWT validation failed: InvalidAudience"},
      {"audience as a list", rsa.sign(claims_with("aud", json::array({"api-clients"}))), jwks_of({rsa_jwk}),
       "invalid token: JWT validation failed: JSON error: invalid type for field `aud`: a sequence, expected a "
       "string"},
      {"no name", rsa.sign(claims_with("name", nullptr)), jwks_of({rsa_jwk}),
       "invalid token: JWT validation failed: JSON error: missing field `name`"},
      {"exp with exponent", rsa.sign(claims_with("exp", 1.7e9)), jwks_of({rsa_jwk}),
       "invalid token: JWT validation failed: JSON error: invalid type for field `exp`: floating point "
       "`1700000000.0`, expected i64"},
      {"negative exp", rsa.sign(claims_with("exp", -5)), jwks_of({rsa_jwk}),
       "invalid token: JWT validation failed: JSON error: invalid value for field `exp`: integer `-5`, expected u64"},
      // Expiry is checked before the audience.
      {"expired and another audience", rsa.sign([&] {
         // At 100 seconds the expiry is outside the leeway, so both checks would refuse this token
         // and the message shows which one ran first.
         json claims = valid_claims(kNow - 100);
         claims["aud"] = "web";
         return claims;
       }()),
       jwks_of({rsa_jwk}), "token has expired: run `tamso auth login` to re-authenticate"},
  };
  // The row's name is printed on a mismatch, because the loop has only one line to point at.
  for (const auto& c : cases) EXPECT_EQ(error_text(validate_jwt_at(c.token, c.jwks, kNow)), c.error) << c.name;
}

// There is no second attempt with a later key of the same id: a token signed by the second key
// fails on its signature although its key is in the set.
TEST(ValidateJwt, UsesTheFirstKeyWithTheKid) {
  auto first = TestKey::make(Algorithm::ES256, "k1");
  auto second = TestKey::make(Algorithm::ES256, "k1");
  EXPECT_TRUE(validate_jwt_at(first.sign(valid_claims(kNow)), jwks_of({first.jwk(), second.jwk()}), kNow));
  EXPECT_EQ(error_text(validate_jwt_at(second.sign(valid_claims(kNow)), jwks_of({first.jwk(), second.jwk()}), kNow)),
            "invalid token: JWT validation failed: InvalidSignature");
}

// Offsets of 600 and 3600 seconds are far from the sixty-second limit, so the time that passes
// during the test can't change the result.
TEST(ValidateJwt, UsesTheSystemClock) {
  auto key = TestKey::make(Algorithm::EdDSA, "k1");
  EXPECT_TRUE(validate_jwt(key.sign(valid_claims(now_seconds() + 600)), jwks_of({key.jwk()})));
  EXPECT_FALSE(validate_jwt(key.sign(valid_claims(now_seconds() - 3600)), jwks_of({key.jwk()})));
}

// The four tokens are long expired, meant for another audience, wrongly signed, or without a key
// id. Each would be refused by validation, yet its claims must still be readable.
TEST(DecodeClaimsUnverified, ReadsTokensThatWouldNotValidate) {
  auto key = TestKey::make(Algorithm::ES256, "k1");
  json other_audience = valid_claims(kNow);
  other_audience["aud"] = "web";
  std::string wrong_signature = key.sign(valid_claims(kNow));
  // Picks a character that differs from the present one, "B" for "A" and "A" for anything else.
  // The header and payload stay as they were.
  wrong_signature.back() = wrong_signature.back() == 'A' ? 'B' : 'A';
  for (const std::string& token :
       {key.sign(valid_claims(1000)), key.sign(other_audience), wrong_signature,
        key.sign(valid_claims(kNow), {{"kid", nullptr}})}) {
    auto claims = decode_claims_unverified(token);
    ASSERT_TRUE(claims) << claims.error().display();
    EXPECT_EQ(claims->name, "Ada Lovelace");
  }
}

TEST(DecodeClaimsUnverified, ReadsTheClaimsStrictly) {
  auto key = TestKey::make(Algorithm::ES256, "k1");
  // Changes one claim of a valid set and reports "ok" or the error text. As null means removal
  // here, a claim that is present but null has to be built separately, as at the end of this test.
  auto decode = [&](const char* member, json value) {
    json claims = valid_claims(kNow);
    if (value.is_null()) claims.erase(member);
    else claims[member] = std::move(value);
    auto result = decode_claims_unverified(key.sign(claims));
    return result ? std::string("ok") : result.error().display();
  };
  EXPECT_EQ(decode("scope", "read"), "ok");
  EXPECT_EQ(decode("scope", "write"), "ok");
  EXPECT_EQ(decode("scope", "admin"),
            "invalid token: JWT decode failed: JSON error: unknown variant `admin`, expected `read` or `write`");
  EXPECT_EQ(decode("name", nullptr), "invalid token: JWT decode failed: JSON error: missing field `name`");
  EXPECT_EQ(decode("iat", "1"),
            "invalid token: JWT decode failed: JSON error: invalid type for field `iat`: string \"1\", expected i64");
  // Unknown members are ignored, and a missing email is accepted, whereas a missing name is an
  // error.
  EXPECT_EQ(decode("extra", 1), "ok");
  EXPECT_EQ(decode("email", nullptr), "ok");
  EXPECT_EQ(decode_claims_unverified("a.b").error().display(), "invalid token: JWT decode failed: InvalidToken");

  // A member written twice is refused, wherever the repeat stands.
  std::string payload = valid_claims(kNow).dump();
  // A JSON object in memory can't hold the same member twice, so the repeat is inserted into the
  // serialized text, right after the opening brace. The regular `sub` follows later in the
  // payload.
  payload.insert(1, "\"sub\":\"someone-else\",");
  std::string input = segment({{"alg", "ES256"}, {"kid", "k1"}}) + "." + jwt::base64url_encode(payload);
  // The signature is made over the altered text, so the token is consistent and the repeated
  // member is its only defect.
  std::string token = input + "." + jwt::base64url_encode(key.signature_of(input));
  EXPECT_EQ(decode_claims_unverified(token).error().display(),
            "invalid token: JWT decode failed: JSON error: duplicate field `sub`");

  // Sets the optional claims and checks where they end up: `orgId` in the JSON becomes `org_id`,
  // and an email that is null reads the same as one that is absent.
  auto claims = decode_claims_unverified(key.sign([] {
    json claims = valid_claims(kNow);
    claims["scope"] = "write";
    claims["mv_token"] = "mv-123";
    claims["orgId"] = "org-9";
    claims["email"] = nullptr;
    return claims;
  }()));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->scope, TokenScope::Write);
  EXPECT_EQ(claims->mv_token, "mv-123");
  EXPECT_EQ(claims->org_id, "org-9");
  EXPECT_EQ(claims->email, std::nullopt);
}

}  // namespace
}  // namespace tamso::auth
