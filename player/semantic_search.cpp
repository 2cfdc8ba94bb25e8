// The semantic search request through curl and the matching of its results to library items.
#include "player/semantic_search.h"

#include <cmath>
#include <limits>

#include "app/http_client.h"
#include "platform/curl.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/json_writer.h"
#include "platform/log.h"
#include "platform/temp.h"
#include "platform/text.h"
#include "player/library_search.h"

namespace orrindal {

namespace {

constexpr std::string_view kFailed = "quorbit search failed";

// The first library item whose path contains `text` or lies inside it; an empty text matches
// nothing (every path would contain it).
std::optional<std::uint64_t> matchLibraryItem(const PlayerState& state, std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < state.libraryPaths.size(); ++i) {
    std::string_view p = state.libraryPaths[i];
    if (p.find(text) != std::string_view::npos || text.find(p) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

// Writes the body to a private request file; its path, or nothing when it cannot be written.
std::optional<std::string> writeRequestFile(const std::string& body) {
  auto path = makeTempPath("orrindal-quorbit-query", "json");
  if (!path) return std::nullopt;
  auto file = openForWriting(*path, 0600);
  if (!file) return std::nullopt;
  auto written = writeAllFd(file->get(), body);
  auto closed = file->close();
  if (!written || !closed) {
    (void)removeFile(*path);
    return std::nullopt;
  }
  return *path;
}

}  // namespace

std::string buildSemanticSearchBody(std::string_view query) {
  JsonWriter w(kJsonSettingsForm);
  w.beginObject().key("query").string(query).key("k").number(kSemanticResultCount).endObject();
  return w.take();
}

std::int32_t semanticScore(const JsonValue& result) {
  const JsonValue* sim = result.find("Similarity");
  if (!sim || !sim->isNumber() || sim->isInteger()) return 500;
  double scaled = std::trunc(sim->getNumber().value_or(0) * 1000);
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (!(scaled >= lo)) return std::numeric_limits<std::int32_t>::min();
  if (scaled > hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(scaled);
}

void runSemanticSearch(PlayerState& state) {
  std::string query(trim(state.searchText.view(), "\t\n\r "));
  if (query.empty()) return;
  auto file = writeRequestFile(buildSemanticSearchBody(query));
  if (!file) {
    setPlayerStatus(state, kFailed);
    return;
  }
  RemoveFileOnExit guard{*file};
  CurlRequest request;
  request.url = strCat(state.searchServiceUrl.view(), "/search");
  request.options = {"-s", "-S"};
  // The service is on this machine: a proxy from the environment must not see the query, and
  // an address that is not loopback is refused before curl runs.
  request.loopback = true;
  request.max_time_seconds = kSemanticTimeoutSeconds;
  request.method = "POST";
  request.headers = {"Content-Type: application/json"};
  request.body_file = *file;
  request.output_cap = kOutputCap;
  auto run = curlCollect(request);
  if (!run) {
    if (run.error().stage == CurlStage::run) printCurlExecFailed(run.error().error);
    setPlayerStatus(state, kFailed);
    return;
  }
  if (run->exit_code != 0 || run->out.empty()) {
    setPlayerStatus(state, kFailed);
    return;
  }
  (void)removeFile(*file);
  guard.path.clear();
  auto doc = parseJson(run->out);
  if (!doc) {
    setPlayerStatus(state, "quorbit: invalid json");
    return;
  }
  const JsonValue* results = doc->find("results");
  if (!results || !results->isArray()) return;
  clearSearchHits(state);
  state.libraryRow = 0;
  state.libraryScroll = 0;
  for (const JsonValue& r : results->items()) {
    auto text = r.stringMember("Text");
    if (!text || state.libraryPaths.empty()) continue;
    auto item = matchLibraryItem(state, *text);
    if (!item) continue;
    insertSearchHit(state, SearchHit{*item, semanticScore(r)});
  }
  state.searchDirty = false;
  setSearchResultsStatus(state, state.searchHits.size());
}

}  // namespace orrindal
