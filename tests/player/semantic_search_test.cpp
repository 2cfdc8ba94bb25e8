// Semantic search against the fake HTTP service at an injected address, with the real curl.
#include "player/semantic_search.h"

#include <gtest/gtest.h>

#include "platform/temp.h"
#include "player/library_search.h"
#include "tests/support/search_steps.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::FakeService;
using test::ScopedEnv;

// Adds four library items in order, so they take item numbers 0 to 3, and points the search at the
// fake service. It then settles a first query, which leaves earlier hits in place for the failure
// cases to keep.
PlayerState libraryState(const FakeService& svc) {
  PlayerState s;
  for (const char* p :
       {"/music/alpha.mp3", "/music/beta song.flac", "/video/beta.mkv", "/music/gamma.ogg"})
    appendLibraryItem(s, p);
  s.searchServiceUrl.assign(svc.baseUrl());
  s.searchText.assign("  old  ");
  refreshSearchQuery(s);
  EXPECT_TRUE(test::settleSearch(s));
  return s;
}

std::vector<std::pair<std::uint64_t, std::int32_t>> hits(const PlayerState& s) {
  std::vector<std::pair<std::uint64_t, std::int32_t>> out;
  for (const SearchHit& h : s.searchHits) out.emplace_back(h.item, h.score);
  return out;
}

TEST(SemanticSearch, ResultsBecomeHits) {
  FakeService svc;
  // Of these results, the expected hits show that entries with an empty, unmatched or missing Text
  // and entries that are not objects give no hit. A match may come more than once, since item 0
  // appears twice.
  svc.script("/search", {{.body = R"({"results":[
      {"Text":"/music/gamma.ogg","Similarity":0.8731},
      {"Text":"beta","Similarity":1},
      {"Text":"alpha.mp3"},
      {"Text":"","Similarity":0.99},
      {"Text":"nowhere","Similarity":0.95},
      {"Text":"/music/alpha.mp3 and more","Similarity":-0.25},
      {"Similarity":0.5}, 7, "x"],"other":1})"}});
  PlayerState s = libraryState(svc);
  s.libraryRow = 2;
  s.searchText.assign(" say \"hi\" \\ über\t");
  // Both variables point at a port nothing here serves. If curl used a proxy from the environment,
  // the request would never reach the fake service and the request count below would be 0.
  ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv proxyAll("ALL_PROXY", "http://127.0.0.1:9");
  runSemanticSearch(s);
  EXPECT_EQ(s.statusText.view(), "quorbit: 4 results");
  // Item 1 is the first library path that contains "beta". The integer Similarity 1 and the
  // missing one both score 500, as the Scores cases spell out.
  EXPECT_EQ(hits(s), (std::vector<std::pair<std::uint64_t, std::int32_t>>{
                         {3, 873}, {1, 500}, {0, 500}, {0, -250}}));
  EXPECT_FALSE(s.searchDirty);
  // The library row set to 2 above is put back to the first row once the hits arrive.
  EXPECT_EQ(s.libraryRow, 0u);
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  // The query is trimmed of its outer spaces and tab, and its quotes and backslash are
  // JSON-escaped. The UTF-8 letter passes through unchanged, and k is fixed at 30.
  EXPECT_EQ(reqs[0].body, "{\"query\":\"say \\\"hi\\\" \\\\ über\",\"k\":30}");
  // The request file is gone.
  for (const auto& name : test::listDir(privateTempDir().value()))
    EXPECT_FALSE(name.starts_with("orrindal-quorbit-query")) << name;
}

TEST(SemanticSearch, FailuresKeepTheHits) {
  struct Case {
    std::string name;
    FakeService::Reply reply;
    std::string status;  // "" = the status stays as it was
  };
  const std::vector<Case> cases = {
      {"empty results", {.body = R"({"results":[]})"}, "quorbit: 0 results"},
      {"not json", {.body = "<html>"}, "quorbit: invalid json"},
      {"no results array", {.body = R"({"results":{"Text":"x"}})"}, ""},
      {"empty reply", {.status = 500, .body = ""}, "quorbit search failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.script("/search", {c.reply});
    PlayerState s = libraryState(svc);
    std::size_t before = s.searchHits.size();
    s.searchText.assign("beta");
    s.statusText.assign("unchanged");
    runSemanticSearch(s);
    EXPECT_EQ(s.statusText.view(), c.status.empty() ? "unchanged" : c.status);
    // Only an empty results array replaces the hits, leaving none. Every other failure leaves the
    // hits counted before the search.
    EXPECT_EQ(s.searchHits.size(), c.name == "empty results" ? 0 : before);
  }

  FakeService svc;
  PlayerState s = libraryState(svc);
  s.searchText.assign(" \t ");
  runSemanticSearch(s);  // a blank query asks nothing
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_TRUE(s.statusText.empty());

  // An address that is not loopback (here a name the system resolver answers for) is never
  // asked: the query stays on this machine.
  s.searchServiceUrl.assign("http://localhost.:" + std::to_string(svc.port()));
  s.searchText.assign("beta");
  {
    // The refusal writes nothing to stderr and only sets the generic failure status.
    test::StderrCapture quiet;
    runSemanticSearch(s);
    EXPECT_EQ(quiet.text(), "");
  }
  EXPECT_EQ(s.statusText.view(), "quorbit search failed");
  EXPECT_TRUE(svc.requests().empty());
  // Restoring the fake service's address makes the next failure come from curl alone.
  s.searchServiceUrl.assign(svc.baseUrl());

  test::TempDir empty;
  // With PATH set to an empty folder, curl cannot be found. The status is the same generic text,
  // but the exec error reaches stderr.
  ScopedEnv path("PATH", empty.path());
  s.searchText.assign("beta");
  test::StderrCapture err;
  runSemanticSearch(s);
  EXPECT_EQ(s.statusText.view(), "quorbit search failed");
  EXPECT_TRUE(test::contains(err.text(), "error: curl exec failed: error.FileNotFound\n"));
}

TEST(SemanticSearch, Scores) {
  struct Case {
    const char* member;
    std::int32_t score;
  };
  // Scores are the float Similarity times 1000, cut toward zero, so 0.8731 gives 873 and -0.0019
  // gives -1. They clamp to the int32 range. An integer, a string or a missing value gives 500.
  const Case cases[] = {{R"({"Similarity":0.8731})", 873},
                        {R"({"Similarity":1})", 500},
                        {R"({})", 500},
                        {R"({"Similarity":"0.9"})", 500},
                        {R"({"Similarity":-0.0019})", -1},
                        {R"({"Similarity":1e300})", INT32_MAX},
                        {R"({"Similarity":-1e300})", INT32_MIN},
                        {R"({"Similarity":2.5e0})", 2500}};
  for (const Case& c : cases)
    EXPECT_EQ(semanticScore(parseJson(c.member).value()), c.score) << c.member;
}

}  // namespace
}  // namespace orrindal
