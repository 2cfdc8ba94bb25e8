// Semantic search: the search text goes to an outside search service on the loopback interface
// (searchServiceUrl + "/search", {"query": text, "k": 30}); each returned "Text" is matched to a
// library item by path, and the matches replace the library table's hits, scored by their
// "Similarity" times 1000 (500 when it is not a floating-point number).
//
// Called by the Player tab when Enter is pressed in the search box with semanticSearch on. It
// blocks the calling thread until curl ends (at most 10 seconds).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "player/player_state.h"

namespace orrindal {

// Results asked for and curl's time limit in seconds.
inline constexpr int kSemanticResultCount = 30;
inline constexpr int kSemanticTimeoutSeconds = 10;

// {"query":"<text escaped for JSON>","k":30} on one line without blanks.
std::string buildSemanticSearchBody(std::string_view query);

// The score of one result: trunc(similarity x 1000) for a floating-point "Similarity" (limited
// to the 32-bit range), else 500.
std::int32_t semanticScore(const JsonValue& result);

// Runs one search with the trimmed searchText (nothing happens when it is empty). Outcome in the
// hits and the status: "quorbit: N results", "quorbit search failed" (no request file, curl
// missing or failing, an empty reply) or "quorbit: invalid json"; a reply without a "results"
// array changes nothing.
void runSemanticSearch(PlayerState& state);

}  // namespace orrindal
