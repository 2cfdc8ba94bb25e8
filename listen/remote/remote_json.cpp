// The remote JSON text form: escaped strings for UTF-8, byte arrays for anything else.
#include "listen/remote/remote_json.h"

#include "platform/text.h"

namespace orrindal {

void appendRemoteJsonText(std::string& out, std::string_view text) {
  if (!isValidUtf8(text)) {
    out.push_back('[');
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.append(std::to_string(static_cast<unsigned char>(text[i])));
    }
    out.push_back(']');
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (b < 32) {
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string remoteJsonText(std::string_view text) {
  std::string out;
  appendRemoteJsonText(out, text);
  return out;
}

}  // namespace orrindal
