// Pairing this machine with a phone (--remote-pair): the code is claimed at the service, the
// device token it returns is stored in the settings, and remote control is switched on.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "platform/error.h"

namespace orrindal {

// Every device token the service issues begins with these three bytes.
inline constexpr std::string_view kDeviceTokenPrefix = "odt";
// The longest device token taken. Tokens are short opaque ids; a longer one could not be kept in
// the settings file (4,096 bytes in all), whose save would fail with a misleading InvalidPath.
inline constexpr std::size_t kDeviceTokenMaxBytes = 1024;

// Drops blanks, "-" and "_", upper-cases ASCII letters; nothing when the result is not 8 bytes.
std::optional<std::string> normalizePairingCode(std::string_view operand);

// The claim body {"code":"<code>"}, the code JSON-escaped.
std::string deviceClaimBody(std::string_view code);

// Reads the device token from the claim reply. Errors: MalformedResponse (not JSON, not an
// object, "device_token" not a string), PairingRejected (no "device_token"), UnexpectedToken
// (shorter than 3 bytes, longer than kDeviceTokenMaxBytes, without the prefix, or holding
// control bytes).
Result<std::string> deviceTokenFromReply(std::string_view body);

// "error: usage: orrindal --remote-pair <8-character code>".
void printRemotePairUsage();

// The mode: claims the first operand's code at api_url + "/device/claim", stores the token in
// `config` and saves it. Nothing in the settings changes until a valid token has arrived.
// Errors: MissingArg, InvalidPairingCode, HttpError (also for a service address that
// remoteServiceUrlAllowed refuses), the reply's errors above, saveConfig's errors.
Result<> runRemotePairing(Config& config, const std::vector<std::string>& operands);

}  // namespace orrindal
