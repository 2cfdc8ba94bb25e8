// The local library search: the typed text becomes a query, every library item gets a score
// from its search keys, and the hits fill the library table in descending score order. The
// search is incremental (at most 4096 items keyed and 4096 scored per frame) so a large library
// never stalls the window.
//
// Calling order: refreshSearchQuery after any change of searchText or of the library, then
// updateSearch once per frame until searchDirty clears.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "player/player_state.h"

namespace orrindal {

// Items keyed and items scored per updateSearch call.
inline constexpr std::size_t kSearchBatch = 4096;

// The item's name: the base name up to, not including, its last '.' (a base name without '.' is
// used whole; one whose only '.' is its first byte gives "").
std::string_view searchItemName(std::string_view path);

// The four search forms of one path.
SearchKeys buildSearchKeys(std::string_view path);

// The score of one item for the query `q` (trimmed, lower-cased) and its letters-and-digits key
// `a`; 1 for an empty query; 0 or less means no hit.
std::int32_t scoreSearchItem(const SearchKeys& keys, std::string_view q, std::string_view a);

// Recomputes searchQuery and searchKey from searchText and restarts the search: empties the
// hits, rewinds the cursor, sets searchDirty and returns the table to its first row.
void refreshSearchQuery(PlayerState& state);

// One frame of the search: catches the keys up, then scores the next batch of items.
void updateSearch(PlayerState& state);

// Inserts a hit after every hit of equal or higher score. A hit is dropped (without error) when
// an item already listed has the same name ignoring ASCII case and both have stored durations
// less than 2 seconds apart.
void insertSearchHit(PlayerState& state, SearchHit hit);

// Empties the hit list (change searchHits only through this and insertSearchHit, which keep
// the near-duplicate name index in step).
void clearSearchHits(PlayerState& state);

// Status "quorbit: " + count + " results".
void setSearchResultsStatus(PlayerState& state, std::uint64_t count);

}  // namespace orrindal
