// Clipboard text: the X11 CLIPBOARD selection, through the xclip program. Texts are UTF-8 and
// pass through unchanged in both directions.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/process.h"

namespace orrindal {

// The text on the clipboard. Errors: ClipboardOpenFailed (no display, no xclip, or the owner
// did not answer in time), ClipboardEmpty (nothing the clipboard offers as text), OutOfMemory
// (a text too large to take).
Result<std::string> clipboardReadText();

// Whether the clipboard's owner marks its text as a secret, as password managers do: it offers
// the target "x-kde-passwordManagerHint" with the value "secret". A hint on offer whose value
// cannot be read counts as secret too. False when the hint is not offered, or when the owner
// cannot be asked at all (then its text cannot be read either).
bool clipboardMarkedSecret();

// Puts `text` on the clipboard. An xclip child keeps serving it after this process exits, until
// another program takes the clipboard. Errors: ClipboardOpenFailed (no display, no xclip).
Result<> clipboardWriteText(std::string_view text);

// Text put on the clipboard by an xclip that stays in the foreground and reports every fetch of
// it, so a paste can wait until the application has taken the text instead of guessing how long
// that takes. The report goes to a private file, removed with the offer; the xclip keeps serving
// the text until another program takes the clipboard, also after the offer is gone.
class ClipboardOffer {
 public:
  ClipboardOffer(Child server, std::string report_path)
      : server_(std::move(server)), report_(std::move(report_path)) {}
  ~ClipboardOffer();
  ClipboardOffer(ClipboardOffer&& o) noexcept
      : server_(std::move(o.server_)), report_(std::exchange(o.report_, {})) {}
  ClipboardOffer& operator=(ClipboardOffer&&) = delete;
  ClipboardOffer(const ClipboardOffer&) = delete;
  ClipboardOffer& operator=(const ClipboardOffer&) = delete;

  // How many times applications have fetched the text so far (a question for the formats on
  // offer does not count).
  int fetches() const;

 private:
  Child server_;
  std::string report_;
};

// Puts `text` on the clipboard with its fetches reported; returns once the clipboard is taken.
// Errors: ClipboardOpenFailed (no display, no xclip, or it did not take the clipboard in time),
// or the error of the report file.
Result<ClipboardOffer> clipboardOfferText(std::string_view text);

}  // namespace orrindal
