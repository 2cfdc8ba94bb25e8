// The shared folders against real folders: the hostile path corpus (nothing may escape the
// folder), listings, reads, the name search and media_open with a stub opener on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <set>

#include "listen/remote/shared_folders.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

using test::ScopedEnv;
using test::TempDir;

RemoteCommand commandWith(const std::string& paramsJson) {
  RemoteCommand c{"id-1", "x", {}};
  auto doc = parseJson(paramsJson);
  EXPECT_TRUE(doc) << paramsJson;
  if (doc) c.params = *doc;
  return c;
}

// The entries of a listing or search text, checked to be valid JSON first.
nlohmann::json entriesOf(const RemoteOutcome& o) {
  EXPECT_TRUE(o.done) << o.text;
  auto j = nlohmann::json::parse(o.text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << o.text.substr(0, 200);
  if (j.is_discarded()) return nlohmann::json::array();
  return j["entries"];
}

std::set<std::string> pathsOf(const nlohmann::json& entries) {
  std::set<std::string> out;
  for (auto& e : entries) out.insert(e["path"].get<std::string>());
  return out;
}

// A shared folder with files, a subfolder, hidden entries, a FIFO and links in and out.
struct SharedTree {
  TempDir root;
  std::string shared = root.file("shared");
  TempDir outside;
  SharedTree() {
    root.write("shared/a.mp3", "A");
    root.write("shared/music/b.mp3", "B");
    root.write("shared/.hidden", "H");
    root.write("shared/.git/config", "G");
    outside.write("secret.txt", "S");
    ::mkfifo((shared + "/pipe").c_str(), 0600);
    ::symlink(outside.file("secret.txt").c_str(), (shared + "/out-file").c_str());
    ::symlink(outside.path().c_str(), (shared + "/out-dir").c_str());
    ::symlink("a.mp3", (shared + "/in-link").c_str());
  }
};

TEST(ResolveSharedPath, HostileCorpusNeverEscapes) {
  SharedTree t;
  const std::vector<std::pair<std::string, Error>> refused{
      {"../x", Error::UpwardTraversal},
      {"a/../../x", Error::UpwardTraversal},
      {"a/..", Error::UpwardTraversal},
      {"..", Error::UpwardTraversal},
      {"music\\b.mp3", Error::BackslashSeparator},
      {"/etc/passwd", Error::AbsolutePath},
      {"~", Error::AbsolutePath},
      {"~/x", Error::AbsolutePath},
      {"C:x", Error::AbsolutePath},
      {std::string("a\0b", 3), Error::NulByte},
      {std::string(513, 'a'), Error::TooLong},
      {".hidden", Error::InvalidPath},
      {"./.git/config", Error::InvalidPath},
      {"out-file", Error::UpwardTraversal},
      {"out-dir", Error::UpwardTraversal},
      {"out-dir/secret.txt", Error::UpwardTraversal},
  };
  for (auto& [path, error] : refused) {
    auto r = resolveSharedPath(t.shared, path);
    ASSERT_FALSE(r) << path << " -> " << *r;
    EXPECT_EQ(r.error(), error) << path;
  }
  const std::vector<std::pair<std::string, std::string>> accepted{
      {"", t.shared},
      {".", t.shared},
      {"./", t.shared + "/./"},
      {"music//b.mp3", t.shared + "/music//b.mp3"},
      {"music/./b.mp3", t.shared + "/music/./b.mp3"},
      {"in-link", t.shared + "/in-link"},
      {"not-there/x", t.shared + "/not-there/x"},
      {std::string(512, 'a'), t.shared + "/" + std::string(512, 'a')},
  };
  for (auto& [path, joined] : accepted) {
    auto r = resolveSharedPath(t.shared, path);
    ASSERT_TRUE(r) << path << ": " << errorName(r.error());
    EXPECT_EQ(*r, joined);
  }
  // A folder written with a trailing slash gets no second one.
  EXPECT_EQ(*resolveSharedPath(t.shared + "/", "a.mp3"), t.shared + "/a.mp3");
}

TEST(ResolveSharedPath, TheDataFolderIsNeverHandedOut) {
  TempDir home;
  home.write(".orrindal/config.json", "{\"remote_device_token\":\"odt-secret\"}");
  ScopedEnv h("HOME", home.path());
  ScopedEnv u("USERPROFILE", std::nullopt);
  // The whole home folder shared: the data folder is hidden and, reached through a link, refused.
  ::symlink((home.path() + "/.orrindal").c_str(), (home.path() + "/data").c_str());
  auto r = resolveSharedPath(home.path(), "data/config.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::AccessDenied);
  EXPECT_FALSE(resolveSharedPath(home.path() + "/.orrindal", "config.json"));
  EXPECT_TRUE(resolveSharedPath(home.path(), "other"));
}

TEST(ListSharedFolder, ListsOneLevelOfVisibleFoldersAndFiles) {
  SharedTree t;
  std::optional<std::string> folder = t.shared;
  EXPECT_EQ(pathsOf(entriesOf(listSharedFolder(folder, commandWith("null")))),
            (std::set<std::string>{"a.mp3", "music"}));
  // A "path" that is not a string lists the folder itself.
  EXPECT_EQ(pathsOf(entriesOf(listSharedFolder(folder, commandWith(R"({"path":5})")))).size(), 2u);
  EXPECT_EQ(pathsOf(entriesOf(listSharedFolder(folder, commandWith(R"({"path":"."})")))),
            (std::set<std::string>{"./a.mp3", "./music"}));
  auto music = entriesOf(listSharedFolder(folder, commandWith(R"({"path":"music"})")));
  ASSERT_EQ(music.size(), 1u);
  EXPECT_EQ(music[0],
            nlohmann::json::parse(R"({"path":"music/b.mp3","name":"b.mp3","dir":false})"));
  auto top = entriesOf(listSharedFolder(folder, commandWith("{}")));
  for (auto& e : top) EXPECT_EQ(e["dir"].get<bool>(), e["name"] == "music");

  const std::vector<std::pair<std::string, std::string>> errors{
      {R"({"path":"../x"})", "that path is not inside the shared folder"},
      {R"({"path":"out-dir"})", "that path is not inside the shared folder"},
      {R"({"path":"a.mp3"})", "cannot open that folder"},
      {R"({"path":"nothing"})", "cannot open that folder"},
  };
  for (auto& [params, text] : errors)
    EXPECT_EQ(listSharedFolder(folder, commandWith(params)), RemoteOutcome::error(text)) << params;
  EXPECT_EQ(listSharedFolder(std::nullopt, commandWith("{}")),
            RemoteOutcome::error("no folder is shared on this machine"));
}

TEST(ListSharedFolder, StopsAtFiveHundredEntriesAndBeforeTheReportCap) {
  TempDir t;
  for (int i = 0; i < 600; ++i) t.write("many/f" + std::to_string(i), "");
  EXPECT_EQ(entriesOf(listSharedFolder(t.file("many"), commandWith("{}"))).size(), 500u);
  // Long names: 500 entries would pass the report's cap, so the listing ends early and whole.
  std::string longName(250, 'n');
  for (int i = 0; i < 500; ++i) t.write("long/" + std::to_string(i) + longName, "");
  auto o = listSharedFolder(t.file("long"), commandWith("{}"));
  EXPECT_LE(o.text.size(), kRemoteResultCap);
  auto entries = entriesOf(o);
  EXPECT_GT(entries.size(), 100u);
  EXPECT_LT(entries.size(), 500u);
}

TEST(DocsRead, SendsSmallRegularFilesOnly) {
  SharedTree t;
  t.root.write("shared/big.bin", std::string(600'000, 'x'));
  t.root.write("shared/mid.txt", std::string(400'000, 'y'));
  std::optional<std::string> docs = t.shared;
  EXPECT_EQ(docsRead(docs, commandWith(R"({"path":"music/b.mp3"})")), RemoteOutcome::ok("B"));
  EXPECT_EQ(docsRead(docs, commandWith(R"({"path":"mid.txt"})")).text.size(), 400'000u);
  EXPECT_EQ(docsRead(docs, commandWith(R"({"path":"in-link"})")), RemoteOutcome::ok("A"));
  const std::vector<std::pair<std::string, std::string>> errors{
      {R"({"path":"big.bin"})", "that file is too large to send"},
      // The FIFO must not block the agent: it is opened without waiting and refused.
      {R"({"path":"pipe"})", "cannot open that file"},
      {R"({"path":"music"})", "cannot open that file"},
      {R"({"path":"missing.txt"})", "cannot open that file"},
      {R"({"path":"out-file"})", "that path is not inside the shared folder"},
      {R"({"path":".git/config"})", "that path is not inside the shared folder"},
      {R"({"path":7})", "missing \"path\""},
      {"null", "missing \"path\""},
  };
  for (auto& [params, text] : errors)
    EXPECT_EQ(docsRead(docs, commandWith(params)), RemoteOutcome::error(text)) << params;
  EXPECT_EQ(docsRead(std::nullopt, commandWith(R"({"path":"a"})")),
            RemoteOutcome::error("no docs folder is shared"));
}

TEST(DocsSearch, FindsNamesBelowTheFolderWithoutFollowingLinks) {
  TempDir t;
  t.write("docs/report.md", "");
  t.write("docs/notes/Quarterly-Report.txt", "");
  t.write("docs/notes/.reports", "");
  t.write("docs/.git/report-old", "");
  t.write("docs/other.txt", "");
  t.write("elsewhere/report-outside.md", "");
  ::symlink(t.file("elsewhere").c_str(), t.file("docs/link-dir").c_str());
  ::symlink(t.file("elsewhere/report-outside.md").c_str(), t.file("docs/report-link").c_str());
  ::mkfifo(t.file("docs/report-fifo").c_str(), 0600);
  std::optional<std::string> docs = t.file("docs");

  auto hits = entriesOf(docsSearch(docs, commandWith(R"({"query":"REPORT"})")));
  EXPECT_EQ(pathsOf(hits),
            (std::set<std::string>{"report.md", "notes/Quarterly-Report.txt", "notes/.reports"}));
  for (auto& h : hits) EXPECT_EQ(h["dir"], false);
  EXPECT_EQ(docsSearch(docs, commandWith(R"({"query":"zzz"})")),
            RemoteOutcome::ok("{\"entries\":[]}"));

  const std::vector<std::pair<std::string, std::string>> errors{
      {"{}", "missing \"query\""},
      {R"({"query":""})", "\"query\" is out of range"},
      {R"({"query":")" + std::string(257, 'q') + "\"}", "\"query\" is out of range"},
  };
  for (auto& [params, text] : errors)
    EXPECT_EQ(docsSearch(docs, commandWith(params)), RemoteOutcome::error(text)) << params;
  EXPECT_TRUE(docsSearch(docs, commandWith(R"({"query":")" + std::string(256, 'q') + "\"}")).done);
  EXPECT_EQ(docsSearch(std::optional<std::string>(t.file("none")), commandWith(R"({"query":"a"})")),
            RemoteOutcome::error("cannot open the docs folder"));
}

// Whether the process `pid` is gone (or a zombie waiting to be reaped).
bool processGone(const std::string& pid) {
  std::string stat = test::readFile("/proc/" + pid + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

TEST(MediaOpen, HandsOnlyMediaFilesToTheOpenerWithoutWaiting) {
  SharedTree t;
  t.root.write("shared/doc.sh", "#!/bin/sh\n");
  TempDir bin;
  std::string log = bin.file("opened");
  std::string pidFile = bin.file("pid");
  // The opener blocks until the test lets it go (or its folder is gone, should the test stop
  // early): media_open must not wait for it. It tells its process id first, so the test can see
  // it end.
  test::writeStub(bin.path(), "xdg-open",
                  "echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile + ".tmp' '" + pidFile +
                      "'; printf '%s\\n' \"$@\" > '" + log + ".tmp'; mv '" + log + ".tmp' '" + log +
                      "'; while [ ! -e '" + bin.file("release") + "' ] && [ -d '" + bin.path() +
                      "' ]; do sleep 0.05; done");
  ScopedEnv path("PATH", bin.path() + ":" + getEnv("PATH").value_or("/usr/bin:/bin"));
  std::optional<std::string> media = t.shared;

  const std::vector<std::pair<std::string, std::string>> errors{
      {R"({"path":"gone.mp3"})", "that file does not exist"},
      {R"({"path":"doc.sh"})", "that is not an audio or video file"},
      {R"({"path":"music"})", "that is not an audio or video file"},
      {R"({"path":"out-file"})", "that path is not inside the shared folder"},
      {R"({"path":5})", "missing \"path\""},
  };
  for (auto& [params, text] : errors)
    EXPECT_EQ(mediaOpen(media, commandWith(params)), RemoteOutcome::error(text)) << params;
  EXPECT_EQ(mediaOpen(std::nullopt, commandWith(R"({"path":"a.mp3"})")),
            RemoteOutcome::error("no media folder is shared"));
  EXPECT_FALSE(test::fileExists(log)) << "no refused path reached the opener";

  EXPECT_EQ(mediaOpen(media, commandWith(R"({"path":"music/b.mp3"})")),
            RemoteOutcome::ok("playing"));
  ASSERT_TRUE(test::waitFor([&] { return test::fileExists(log); }, 240));
  EXPECT_EQ(test::readFile(log), t.shared + "/music/b.mp3\n");
  // Released, the opener ends; the test leaves no process behind.
  const std::string pid = test::readFile(pidFile).substr(0, test::readFile(pidFile).find('\n'));
  test::writeFile(bin.file("release"), "");
  EXPECT_TRUE(test::waitFor([&] { return processGone(pid); }, 240)) << "opener " << pid;
}

}  // namespace
}  // namespace orrindal
