// Marker file names and paths of the listen actions.
#include "app/trigger_files.h"

#include "app/data_dir.h"
#include "platform/log.h"

namespace orrindal {

std::string_view triggerFileName(ListenAction action) {
  switch (action) {
    case ListenAction::transcribe: return "orrindal-trigger";
    case ListenAction::command: return "orrindal-cmd-trigger";
    case ListenAction::conversation: return "orrindal-conversation-trigger";
    case ListenAction::research: return "orrindal-research-trigger";
    case ListenAction::history: return "orrindal-history-trigger";
    case ListenAction::snippets: return "orrindal-snippets-trigger";
  }
  // Reached only for a value outside the six enumerators, such as one cast from the integer 6,
  // which gets the transcribe marker name.
  return "orrindal-trigger";
}

Result<std::string> triggerFilePath(ListenAction action) {
  auto home = homeDir();
  if (!home) return Unexpected(home.error());
  // Only builds the path: neither the file nor the .cache folder is checked or created.
  return strCat(*home, "/.cache/", triggerFileName(action));
}

}  // namespace orrindal
