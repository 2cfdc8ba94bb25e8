// How texts travel in the remote-control JSON the agent writes (results, listings): as JSON
// strings when they are valid UTF-8, else as arrays of their byte values.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orrindal {

// Largest outcome text a report carries; longer texts are cut to this many bytes first.
inline constexpr std::size_t kRemoteResultCap = 262'144;

// Appends `text` as one JSON value: a string with the standard escapes (quotation mark and
// backslash escaped, 8, 9, 10, 12, 13 as \b \t \n \f \r, other bytes below 32 as \u00xx in
// lower-case hex, every other byte unchanged) when it is valid UTF-8; otherwise an array of its
// byte values in decimal, e.g. [104,105,195].
void appendRemoteJsonText(std::string& out, std::string_view text);
std::string remoteJsonText(std::string_view text);

}  // namespace orrindal
