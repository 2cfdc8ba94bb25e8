// The local library search: the typed text becomes a query, every library item gets a score
// from its search keys, and the hits fill the library table in descending score order. The
// search is incremental so a large library never stalls the window: every step stops once
// kSearchStepSeconds have passed (the first step after a query change also after 4096 items),
// and while it runs the table shows the best hits found so far.
//
// Keys: a load builds none, so the list shows as soon as the file is read. The first step that
// finds more than kSearchKeyWorkerFrom keys missing hands them to a worker thread, which builds
// them in item order and publishes each as it is done; the state takes them over once the
// worker is through. A search that reaches an item whose keys are not ready scores it from keys
// made on the spot the same way, so it finds the same hits; a search after the worker is
// through reads keys whose memory the worker has touched (no page faults in the window's
// frames). A few missing keys (a library grown by a scan) are built by the steps themselves,
// under the same clock.
//
// Calling order: refreshSearchQuery after any change of searchText or of the library, then
// updateSearch once per frame until searchDirty clears. Code that changes the library calls
// stopSearchKeyWorker first (appendLibraryItem and removeLibraryItem do).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "player/player_state.h"

namespace orrindal {

// The most items examined by the first step of a query, and the most keys built per step while
// no search runs.
inline constexpr std::size_t kSearchBatch = 4096;
// The time after which a step stops examining items (and building the keys they lack), ordering
// the hits or building keys, in seconds of the steady clock.
inline constexpr double kSearchStepSeconds = 0.004;
// While a search runs, the table holds the best hits found so far, at most this many; the
// settled table holds every hit.
inline constexpr std::size_t kSearchRowsWhileRunning = 4096;
// More missing keys than this go to a worker thread; fewer are built by the search's steps.
inline constexpr std::size_t kSearchKeyWorkerFrom = 4 * kSearchBatch;

// The item's name: the base name up to, not including, its last '.' (a base name without '.' is
// used whole; one whose only '.' is its first byte gives "").
std::string_view searchItemName(std::string_view path);

// The four search forms of one path. The lower-cased texts lower A to Z and the capital letters
// of Latin-1 and Latin Extended-A (É -> é, Ł -> ł); the letters-and-digits keys keep the ASCII
// letters and digits, lower-cased, and those Latin letters reduced to their base letters
// (ł -> l, ó -> o, ß -> ss), so "łódź", "Łódź" and "lodz" all find "Łódź". Bytes of other
// scripts stay in the lower-cased texts as they are and are left out of the keys.
SearchKeys buildSearchKeys(std::string_view path);

// How many leading library items have their keys ready: those of librarySearchKeys and those a
// running worker has published beyond them.
std::uint64_t searchKeysReady(const PlayerState& state);

// Hands the missing keys to a worker thread now (the first search step does so itself when more
// than kSearchKeyWorkerFrom are missing). False when no key is missing or no thread can start.
bool startSearchKeyWorker(PlayerState& state);

// Stops the key worker, if one runs, and keeps the keys it has built (the rest are built later).
// Call before the library changes: the worker reads the library's paths.
void stopSearchKeyWorker(PlayerState& state);

// For tests: `hold` runs on each key worker's thread before it builds its first key (empty: no
// hold). A hold must return before the state is changed or released.
void setSearchKeyWorkerHold(std::function<void()> hold);

// The score of one item for the query `q` (trimmed, lower-cased) and its letters-and-digits key
// `a`; 1 for an empty query; 0 or less means no hit.
std::int32_t scoreSearchItem(const SearchKeys& keys, std::string_view q, std::string_view a);

// Recomputes searchQuery and searchKey from searchText (folded as the keys are) and restarts
// the search: empties the hits, rewinds the cursor, sets searchDirty and returns the table to its
// first row.
void refreshSearchQuery(PlayerState& state);

// One frame of the search. First the keys: takes over a finished worker's keys, or starts a
// worker when more than kSearchKeyWorkerFrom are missing. While searchDirty is set: examines the
// next items and keeps the best hits in the table; once every item is examined, puts all hits
// in their final order (over more steps if need be), then clears searchDirty. Otherwise, with no
// worker running, builds the keys of the next items that have none (at most kSearchBatch).
void updateSearch(PlayerState& state);

// Inserts a hit after every hit of equal or higher score. A hit is dropped (without error) when
// an item already listed has the same name ignoring ASCII case and both have stored durations
// less than 2 seconds apart. A search still running is first completed into the list (its
// remaining items are examined by later steps).
void insertSearchHit(PlayerState& state, SearchHit hit);

// Empties the hit list and ends a running search (change searchHits only through this and
// insertSearchHit, which keep the near-duplicate name index in step). Constant time apart from
// the first call after the library has grown past the index's size.
void clearSearchHits(PlayerState& state);

// Status "quorbit: " + count + " results".
void setSearchResultsStatus(PlayerState& state, std::uint64_t count);

}  // namespace orrindal
