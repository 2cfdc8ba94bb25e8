// Which file to start for one of the audio and video tools (ffmpeg, ffplay, ffprobe).
#pragma once
#include <string>
#include <string_view>

namespace orrindal {

// The path or name to hand to the child-process start for `toolName`, in this order:
//  1. the variable `envName` (e.g. "ORRINDAL_FFMPEG_BIN"), trimmed of blanks, tabs, CR and LF,
//     when it names an existing file or folder;
//  2. beside the executable: <exe dir>/ffmpeg/<tool>, <exe dir>/../libs/ffmpeg/bin/<tool>,
//     <exe dir>/../lib/ffmpeg/<tool>;
//  3. below the working folder: libs/ffmpeg/bin/<tool>, sarnwickapp/libs/ffmpeg/bin/<tool>;
//  4. the bare tool name, left to the PATH search.
// Existence is all that is checked (a folder counts); no extension is ever added. Never fails
// and prints nothing; a missing tool shows when the caller cannot start it. Thread-safe.
std::string resolveToolPath(const char* envName, std::string_view toolName);

// The same lookup with the executable's folder given ("" leaves step 2 out).
std::string resolveToolPathFrom(const char* envName, std::string_view toolName,
                                std::string_view exeDir);

}  // namespace orrindal
