// The two folders the user shares with the paired phone (remote_media_dir, remote_docs_dir) and
// the agent's actions inside them: listings, opening a media file, reading and finding documents.
// Every path from the phone is relative to its folder and passes resolveSharedPath first.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "listen/remote/remote_command.h"
#include "platform/error.h"

namespace orrindal {

// Limits of one answer.
inline constexpr std::size_t kSharedPathMax = 512;
inline constexpr std::size_t kSharedListMax = 500;
inline constexpr std::size_t kSearchQueryMax = 256;
inline constexpr std::size_t kDocsReadMax = 524'288;

// The folder joined with the client path ("" and "." name the folder itself), checked in this
// order: TooLong (over 512 bytes), NulByte, BackslashSeparator, AbsolutePath (first byte "/" or
// "~", or second byte ":"), UpwardTraversal (a ".." piece), InvalidPath (the first real piece
// names a hidden entry, e.g. ".ssh/x"); then, when both the folder and the joined path exist,
// UpwardTraversal when the joined path leads outside the folder once links are followed, and
// AccessDenied when it lies inside the program's data folder. The result is the joined path,
// not its canonical form.
Result<std::string> resolveSharedPath(std::string_view folder, std::string_view clientPath);

// media_list / docs_list: one level of the folder named by params "path" (missing or not a
// string: the folder itself), at most 500 visible folders and regular files, as
// {"entries":[...]}. Names beginning with "." and anything but folders and files are left out.
RemoteOutcome listSharedFolder(const std::optional<std::string>& folder,
                               const RemoteCommand& command);
// media_open: opens an audio or video file of the media folder in the desktop's player,
// detached; "playing" when it was started.
RemoteOutcome mediaOpen(const std::optional<std::string>& mediaDir, const RemoteCommand& command);
// docs_read: the bytes of one regular file of at most 524,288 bytes.
RemoteOutcome docsRead(const std::optional<std::string>& docsDir, const RemoteCommand& command);
// docs_search: regular files below the docs folder whose name holds the query (ASCII letters
// compared without case), at most 500, links never followed, top-level hidden entries skipped.
RemoteOutcome docsSearch(const std::optional<std::string>& docsDir, const RemoteCommand& command);

}  // namespace orrindal
