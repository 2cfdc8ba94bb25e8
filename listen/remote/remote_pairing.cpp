// Pairing: code normalisation, the claim request, the token check and the settings save.
#include "listen/remote/remote_pairing.h"

#include "app/cli.h"
#include "listen/remote/remote_http.h"
#include "platform/json.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/text.h"

namespace orrindal {

namespace {
constexpr std::size_t kPairingCodeBytes = 8;
}  // namespace

std::optional<std::string> normalizePairingCode(std::string_view operand) {
  std::string code;
  for (char c : operand) {
    if (c == ' ' || c == '-' || c == '_') continue;
    code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (code.size() != kPairingCodeBytes) return std::nullopt;
  return code;
}

std::string deviceClaimBody(std::string_view code) {
  JsonWriter w(kJsonSettingsForm);
  w.beginObject().key("code").string(code).endObject();
  return w.take();
}

Result<std::string> deviceTokenFromReply(std::string_view body) {
  auto doc = parseJsonDocument(body);
  if (!doc || !doc->isObject()) return Unexpected(Error::MalformedResponse);
  const JsonValue* member = doc->find("device_token");
  if (!member) return Unexpected(Error::PairingRejected);
  auto token = member->getString();
  if (!token) return Unexpected(Error::MalformedResponse);
  if (token->size() < kDeviceTokenPrefix.size() || token->size() > kDeviceTokenMaxBytes ||
      !startsWith(*token, kDeviceTokenPrefix))
    return Unexpected(Error::UnexpectedToken);
  // The token goes into a header line of every later request: a line break or other control
  // byte from the service would add header lines of its own.
  for (char c : *token) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return Unexpected(Error::UnexpectedToken);
  }
  return std::string(*token);
}

void printRemotePairUsage() { printUsage("--remote-pair <8-character code>"); }

Result<> runRemotePairing(Config& config, const std::vector<std::string>& operands) {
  if (operands.empty()) {
    printRemotePairUsage();
    return Unexpected(Error::MissingArg);
  }
  auto code = normalizePairingCode(operands.front());
  if (!code) return Unexpected(Error::InvalidPairingCode);
  if (!remoteServiceUrlAllowed(config.api_url)) {
    logError("remote control needs an https service address (plain http only on loopback)");
    return Unexpected(Error::HttpError);
  }
  auto reply =
      curlPostJson(strCat(config.api_url, "/device/claim"), std::nullopt, deviceClaimBody(*code));
  if (!reply) return Unexpected(reply.error());
  auto token = deviceTokenFromReply(*reply);
  if (!token) return Unexpected(token.error());

  Config updated = config;
  updated.remote_device_token = std::move(*token);
  updated.remote_control_enabled = true;
  if (auto saved = saveConfig(updated); !saved) return Unexpected(saved.error());
  config = std::move(updated);
  logInfo("paired; remote control is on with capabilities: ", config.remote_capabilities);
  return {};
}

}  // namespace orrindal
