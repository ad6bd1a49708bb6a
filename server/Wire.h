#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The client's wire format seen from the server's side: the constant access token, the enciphered
// Base64 bodies and the answer envelopes. Written from the format's description, not from the client.
namespace cfserver {

using Json = nlohmann::json;

// The values the server shares with the client, read from the deployment file it is given.
struct SharedSecrets {
  std::string appKeyText;
  std::string hmacKey;
  std::string clientId;
  std::string stamp;
};

std::string base64Encode(std::string_view bytes);
// Strict standard Base64 ("=" padded, no other characters); nullopt for anything else.
std::optional<std::string> base64Decode(std::string_view text);
std::string hexOf(std::string_view bytes);

// AES-256-ECB with PKCS#7 under the key buffer derived from the key text; Base64 cipher text.
std::string encipher(std::string_view plain, std::string_view keyText);
std::optional<std::string> decipher(std::string_view base64, std::string_view keyText);

// The token the client of these secrets sends on every action.
std::string expectedAccessToken(const SharedSecrets& secrets);
bool accessTokenValid(std::string_view token, const SharedSecrets& secrets);

// One request to "/api/bmr/<action>", checked and decoded. Takes bytes only, so it can be fuzzed.
struct ActionRequest {
  enum class Fault { None, BadToken, BadBody, NotAnObject };
  Fault fault = Fault::None;
  std::string action;
  Json body = Json::object();  // the deciphered dictionary; empty for a request without a body
};
ActionRequest parseActionRequest(std::string_view action, std::string_view accessToken, std::string_view rawBody,
                                 const SharedSecrets& secrets);

// {"success": 1, "data": {"code": code, "message": message, ...fields}}
Json answer(int code, std::string_view message, Json fields = Json::object());
// answer(1, "", fields): the action did what it was asked.
Json done(Json fields = Json::object());
// {"success": 0, "data": message}: the client shows the text.
Json failure(std::string_view message);

}  // namespace cfserver
