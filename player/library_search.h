// The local library search: the typed text becomes a query, every library item gets a score
// from its search keys, and the hits fill the library table in descending score order. The
// search is incremental so a large library never stalls the window: every step stops once
// kSearchStepSeconds have passed (the first step after a query change also after 4096 items),
// and while it runs the table shows the best hits found so far. The load builds the keys of the
// items it read (buildMissingSearchKeys); keys still missing (a library filled another way) are
// built by the same steps, and in the frames between searches, under the same clock.
//
// Calling order: refreshSearchQuery after any change of searchText or of the library, then
// updateSearch once per frame until searchDirty clears.
#pragma once
#include <cstddef>
#include <cstdint>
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

// The item's name: the base name up to, not including, its last '.' (a base name without '.' is
// used whole; one whose only '.' is its first byte gives "").
std::string_view searchItemName(std::string_view path);

// The four search forms of one path. The lower-cased texts lower A to Z and the capital letters
// of Latin-1 and Latin Extended-A (É -> é, Ł -> ł); the letters-and-digits keys keep the ASCII
// letters and digits, lower-cased, and those Latin letters reduced to their base letters
// (ł -> l, ó -> o, ß -> ss), so "łódź", "Łódź" and "lodz" all find "Łódź". Bytes of other
// scripts stay in the lower-cased texts as they are and are left out of the keys.
SearchKeys buildSearchKeys(std::string_view path);

// Builds the keys of every item that has none, at once. The load runs it on the loader's thread,
// so the window's first search neither builds keys nor takes the page faults of their fresh
// memory (some 300 bytes an item).
void buildMissingSearchKeys(PlayerState& state);

// The score of one item for the query `q` (trimmed, lower-cased) and its letters-and-digits key
// `a`; 1 for an empty query; 0 or less means no hit.
std::int32_t scoreSearchItem(const SearchKeys& keys, std::string_view q, std::string_view a);

// Recomputes searchQuery and searchKey from searchText (folded as the keys are) and restarts
// the search: empties the hits, rewinds the cursor, sets searchDirty and returns the table to its
// first row.
void refreshSearchQuery(PlayerState& state);

// One frame of the search. While searchDirty is set: examines the next items (building keys
// they lack) and keeps the best hits in the table; once every item is examined, puts all hits
// in their final order (over more steps if need be), then clears searchDirty. Otherwise builds
// the keys of the next items that have none (at most kSearchBatch).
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
