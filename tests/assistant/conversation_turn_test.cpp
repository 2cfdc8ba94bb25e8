// Conversation turns against the fake service through real curl: the request the service gets,
// how replies are stored, the history transcript, and whole turns of the real binary under Xvfb
// with the virtual microphone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>

#include "assistant/conversation_store.h"
#include "assistant/conversation_turn.h"
#include "platform/log.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// What the reply speaker was asked to say (the window and speech are covered by the whole-turn
// runs below).
struct Spoken {
  int calls = 0;
  std::string user, assistant, language;
};
Spoken g_spoken;
void recordSpeaker(const Config&, std::string_view user, std::string_view assistant,
                   std::string_view language) {
  ++g_spoken.calls;
  g_spoken.user = user;
  g_spoken.assistant = assistant;
  g_spoken.language = language;
}

// Drops the HTTP client's "info: POST ..." lines, leaving what the turn itself wrote.
std::string withoutRequestLines(const std::string& err) {
  std::string out;
  for (std::size_t pos = 0; pos < err.size();) {
    std::size_t end = err.find('\n', pos);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(pos, 11, "info: POST ") != 0) out += err.substr(pos, end - pos);
    pos = end;
  }
  return out;
}

class ConversationTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(home.file(".orrindal").c_str(), 0700);
    config.api_url = svc.baseUrl();
    g_spoken = {};
  }
  // Runs the part of a turn after recording; returns its result and what it wrote to stderr.
  std::pair<Result<>, std::string> answer(std::span<const float> samples,
                                          std::string_view stem = "") {
    test::StderrCapture err;
    auto r = answerConversationRecording(config, "sk-secret", samples, stem, &recordSpeaker);
    return {r, err.text()};
  }
  std::string logOf(const std::string& id) const {
    return home.file(".orrindal/conversations/" + id + ".jsonl");
  }
  test::TempDir home;
  test::ScopedEnv no_profile{"USERPROFILE", std::nullopt};
  test::ScopedEnv home_env{"HOME", home.path()};
  test::FakeService svc;
  Config config;
  const std::vector<float> samples{0.5f, -0.25f, 1.0f};
};

TEST(ConversationRequest, SamplesAreBase64OfLittleEndianFloats) {
  const std::vector<std::pair<std::vector<float>, std::string>> cases{
      {{}, ""},
      {{1.0f}, "AACAPw=="},             // 00 00 80 3f
      {{1.0f, -2.0f}, "AACAPwAAAMA="},  // + 00 00 00 c0
      {{0.0f, 0.0f, 0.0f}, "AAAAAAAAAAAAAAAA"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base64EncodeSamples(in), want);
  std::vector<float> ramp;
  for (int i = 0; i < 1001; ++i) ramp.push_back(static_cast<float>(i) / 7.0f - 50.0f);
  std::string raw = test::base64Decode(base64EncodeSamples(ramp));
  ASSERT_EQ(raw.size(), ramp.size() * 4);
  EXPECT_EQ(std::memcmp(raw.data(), ramp.data(), raw.size()), 0);
}

// The exact request for each history and key situation, headers included.
TEST_F(ConversationTurn, RequestCarriesAudioKeyAndTheLast16Messages) {
  svc.script("/conversation/respond",
             {{.body = R"({"user_text":"hi","assistant_text":"hello","detected_language":"en"})"}});
  const std::string audio = base64EncodeSamples(samples);

  // No active conversation: an empty history, and no gemini member.
  config.tts_language = "d\"e";
  ASSERT_TRUE(answer(samples).first);
  // A conversation of 40 messages: only the last 16, oldest first. The store now holds the two
  // messages of the first exchange, so fill the same conversation up to 40.
  auto id = loadActiveConversationId().value().value();
  for (int i = 2; i < 40; ++i)
    ASSERT_TRUE(appendConversationMessage(id, i % 2 ? "assistant" : "user", strCat("m", i), "en"));
  config.tts_language = "auto";
  config.gemini_api_key = "g-key\\1";
  ASSERT_TRUE(answer(samples).first);

  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (auto& r : reqs) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/conversation/respond");
    EXPECT_EQ(r.headers["authorization"], "Bearer sk-secret");
    EXPECT_EQ(r.headers["content-type"], "application/json");
  }
  EXPECT_EQ(reqs[0].body, R"({"mime_type":"audio/pcm","language":"d\"e","audio_base64":")" + audio +
                              R"(","history":[]})");
  std::string history;
  for (int i = 24; i < 40; ++i) {
    history += strCat(i > 24 ? "," : "", "{\"role\":\"", i % 2 ? "assistant" : "user",
                      "\",\"content\":\"m", i, "\"}");
  }
  EXPECT_EQ(reqs[1].body, R"({"mime_type":"audio/pcm","language":"auto","audio_base64":")" + audio +
                              R"(","gemini_api_key":"g-key\\1","history":[)" + history + "]}");
}

// How each kind of reply is stored, reported, kept as the history transcript and spoken. A reply
// that holds no text is neither stored nor spoken, whatever its blanks.
TEST_F(ConversationTurn, RepliesAreStoredTranscribedAndSpoken) {
  struct Case {
    std::string name, reply;
    std::vector<std::pair<std::string, std::string>> stored;  // role, text
    std::string language, info_lang, transcript;
    bool spoken = true;
  };
  const std::vector<Case> cases{
      {"full",
       R"({"user_text":" Wie \"geht\" es?\n","assistant_text":"Gut\\n\nDanke ","detected_language":"de","x":1})",
       {{"user", "Wie \"geht\" es?"}, {"assistant", "Gut\\n\nDanke"}},
       "de",
       "de",
       "User:\n Wie \"geht\" es?\n\n\nAssistant:\nGut\\n\nDanke \n"},
      {"no user text, no language",
       R"({"assistant_text":"ok"})",
       {{"user", "[spoken message]"}, {"assistant", "ok"}},
       "en",
       "en",
       "User:\n\n\nAssistant:\nok\n"},
      {"blank user text (Unicode blanks too)",
       R"({"user_text":" \t \u00a0\u200b","assistant_text":"ok","detected_language":"fr"})",
       {{"user", "[spoken message]"}, {"assistant", "ok"}},
       "fr",
       "fr",
       "User:\n \t \u00a0\u200b\n\nAssistant:\nok\n"},
      {"blank assistant text (ASCII and Unicode blanks)",
       R"({"user_text":"hm","assistant_text":"  \u3000\n","detected_language":7})",
       {{"user", "hm"}},
       "en",
       "en",
       "User:\nhm\n\nAssistant:\n  \u3000\n\n",
       false},
      {"assistant text of ASCII blanks",
       R"({"user_text":"hm","assistant_text":" \t\r\n"})",
       {{"user", "hm"}},
       "en",
       "en",
       "User:\nhm\n\nAssistant:\n \t\r\n\n",
       false},
      {"assistant text of Unicode blanks and invisible characters",
       R"({"user_text":"Привет","assistant_text":"\u00a0\u3000\u200b\ufeff","detected_language":"ru"})",
       {{"user", "Привет"}},
       "ru",
       "ru",
       "User:\nПривет\n\nAssistant:\n\u00a0\u3000\u200b\ufeff\n",
       false},
      {"language with a line break",
       R"({"user_text":"a","assistant_text":"b","detected_language":"e\nn"})",
       {{"user", "a"}, {"assistant", "b"}},
       "e\nn",
       "e n",
       "User:\na\n\nAssistant:\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(home.file(".orrindal/active-conversation").c_str());
    svc.script("/conversation/respond", {{.body = c.reply}});
    g_spoken = {};
    const std::string stem = home.file("hist-" + std::to_string(&c - cases.data()));
    auto [r, err] = answer(samples, stem);
    ASSERT_TRUE(r) << err;

    auto id = loadActiveConversationId().value().value();
    std::string raw = test::readFile(logOf(id));
    EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), static_cast<long>(c.stored.size()));
    auto msgs = loadConversationMessages(logOf(id)).value();
    ASSERT_EQ(msgs.size(), c.stored.size());
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      EXPECT_EQ(msgs[i].role, c.stored[i].first);
      EXPECT_EQ(msgs[i].text, c.stored[i].second);
      EXPECT_EQ(msgs[i].language, c.language);
    }
    EXPECT_NE(err.find("info: conversation saved: " + id + " (" + c.info_lang + ")\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(test::readFile(stem + ".txt"), c.transcript);
    // The speaker gets the texts as received.
    auto parsed = parseConversationReply(c.reply).value();
    EXPECT_EQ(g_spoken.calls, c.spoken ? 1 : 0);
    if (!c.spoken) continue;
    EXPECT_EQ(g_spoken.user, parsed.user_text);
    EXPECT_EQ(g_spoken.assistant, parsed.assistant_text);
    EXPECT_EQ(g_spoken.language, c.language);
  }
}

TEST_F(ConversationTurn, ExchangesContinueTheActiveConversation) {
  svc.script("/conversation/respond",
             {{.body = R"({"user_text":"one","assistant_text":"two"})"},
              {.body = R"({"user_text":"three","assistant_text":"four"})"}});
  ASSERT_TRUE(answer(samples).first);
  auto first = loadActiveConversationId().value();
  ASSERT_TRUE(first);
  ASSERT_TRUE(answer(samples).first);
  EXPECT_EQ(loadActiveConversationId().value(), first);
  auto msgs = loadConversationMessages(logOf(*first)).value();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[3].text, "four");
  EXPECT_NE(
      svc.requests()[1].body.find(
          R"("history":[{"role":"user","content":"one"},{"role":"assistant","content":"two"}])"),
      std::string::npos);

  // Once the log is deleted, the next exchange starts (and activates) a new conversation.
  ::unlink(logOf(*first).c_str());
  ASSERT_TRUE(answer(samples).first);
  auto second = loadActiveConversationId().value();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_NE(svc.requests()[2].body.find(R"("history":[])"), std::string::npos);
}

TEST_F(ConversationTurn, BadRepliesFailWithoutStoringAnything) {
  struct Case {
    std::string name, body;
    Error want;
    std::string err;
  };
  const std::vector<Case> cases{
      {"error page", "<html>\tBad\r\nGateway\x01</html>", Error::InvalidJson,
       "error: invalid conversation json response\n"
       "error: response snippet: <html> Bad  Gateway.</html>\n"},
      {"no assistant text", R"({"user_text":"hi"})", Error::MissingField, ""},
      {"assistant text not a string", R"({"assistant_text":5})", Error::MissingField, ""},
      {"not an object", R"(["assistant_text"])", Error::MissingField, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.script("/conversation/respond", {{.body = c.body}});
    auto [r, err] = answer(samples, home.file("stem"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_EQ(withoutRequestLines(err), c.err);
    EXPECT_EQ(g_spoken.calls, 0);
  }
  EXPECT_FALSE(test::fileExists(home.file(".orrindal/conversations")));
  EXPECT_FALSE(test::fileExists(home.file("stem.txt")));

  // A service that cannot be reached fails the turn with the HTTP client's error.
  config.api_url = "http://127.0.0.1:9";
  auto [r, err] = answer(samples);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::HttpError);
}

// ---- Whole turns of the real binary: Xvfb windows, the virtual microphone, real ffmpeg. ----

class ConversationMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(home.file(".orrindal").c_str(), 0700);
    ::mkdir(home.file("tmp").c_str(), 0700);
    // The user's own speech command stands in for the voice: it keeps what it was asked to say.
    std::string say = test::writeStub(home.path(), "say.sh",
                                      "cat \"$ORRINDAL_TTS_TEXT_FILE\" >> \"$HOME/spoken.txt\"");
    test::writeFile(
        home.file(".orrindal/config.json"),
        strCat("{\"api_key\":\"sk-secret\",\"api_url\":\"", svc.baseUrl(), "\",\"tts_command\":\"",
               say, "\",\"tts_assets_dir\":\"", home.file("no-assets"), "\"}"));
  }
  // Runs "--conversation": `keys` end its recording windows in turn (the last one every further
  // window); `tone` is played in the first.
  test::RecordingRun run(std::vector<std::string> keys, std::optional<std::string> tone = {}) {
    return test::driveRecording({.args = {"--conversation"},
                                 .env = {{"HOME", home.path()},
                                         {"TEMP", home.file("tmp")},
                                         {"SUPERTONIC_ASSETS", std::nullopt}},
                                 .keys = std::move(keys),
                                 .sound = std::move(tone)});
  }
  test::TempDir home;
  test::FakeService svc;
};

TEST_F(ConversationMode, NeedsAnApiKey) {
  test::writeFile(home.file(".orrindal/config.json"), "{}");
  auto r = test::runBinary({"--conversation"}, {{"HOME", home.path()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: no api_key configured for conversation mode\nerror: NoApiKey\n");
}

TEST_F(ConversationMode, EscapeInTheFirstWindowEndsTheModeQuietly) {
  auto r = run({"Escape"});
  EXPECT_EQ(r.windows, 1) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("conversation"), std::string::npos) << r.err;
  EXPECT_TRUE(svc.requests().empty());
  EXPECT_FALSE(test::fileExists(home.file(".orrindal/conversations")));
}

// One turn from the microphone through the service to the spoken reply, then a cancelled second
// recording.
TEST_F(ConversationMode, AWholeTurnThroughTheMicrophone) {
  svc.script("/conversation/respond",
             {{.body = R"({"user_text":"Hello there","assistant_text":"Hi! How can I help?",)"
                       R"("detected_language":"en"})"}});
  test::writeSineWav(home.file("tone.wav"), 48000, 2.0, 440, 0.3);
  // The reply is spoken, its window closes by itself and the next recording window opens.
  auto r = run({"Return", "Escape"}, home.file("tone.wav"));
  EXPECT_EQ(r.windows, 2) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;

  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u) << r.err;
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer sk-secret");
  // The cleaned tone: float samples scaled to a peak of 0.9.
  const std::string& body = reqs[0].body;
  auto at = body.find("\"audio_base64\":\"") + 16;
  std::string pcm = test::base64Decode(body.substr(at, body.find('"', at) - at));
  ASSERT_GT(pcm.size(), 16000u * 4 / 2);
  float peak = 0;
  for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
    float v;
    std::memcpy(&v, pcm.data() + i, 4);
    peak = std::max(peak, std::abs(v));
  }
  EXPECT_NEAR(peak, 0.9f, 0.01f);
  EXPECT_TRUE(body.ends_with(",\"history\":[]}"));

  // Stored, made active, kept in the audio history with its transcript, and spoken.
  std::string id = test::readFile(home.file(".orrindal/active-conversation"));
  ASSERT_FALSE(id.empty());
  id.pop_back();
  auto msgs =
      parseConversationLog(test::readFile(home.file(".orrindal/conversations/" + id + ".jsonl")));
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].text, "Hello there");
  EXPECT_EQ(msgs[1].text, "Hi! How can I help?");
  EXPECT_NE(r.err.find("info: conversation saved: " + id + " (en)\n"), std::string::npos) << r.err;
  std::vector<std::string> hist = test::listDir(home.file(".orrindal/audio-history"));
  std::sort(hist.begin(), hist.end());
  ASSERT_EQ(hist.size(), 2u) << r.err;
  EXPECT_TRUE(hist[0].ends_with("-conversation.opus"));
  EXPECT_TRUE(hist[1].ends_with("-conversation.txt"));
  EXPECT_EQ(test::readFile(home.file(".orrindal/audio-history/" + hist[1])),
            "User:\nHello there\n\nAssistant:\nHi! How can I help?\n");
  EXPECT_EQ(test::readFile(home.file("spoken.txt")), "Hi! How can I help?") << r.err;
}

// A reply of invisible characters only reaches neither the log nor the user's speech command;
// the next recording follows at once.
TEST_F(ConversationMode, ABlankReplyIsNeitherStoredNorSpoken) {
  svc.script(
      "/conversation/respond",
      {{.body = R"({"user_text":"Hello there","assistant_text":"\u00a0\u3000\u200b\ufeff"})"}});
  test::writeSineWav(home.file("tone.wav"), 48000, 1.0, 440, 0.3);
  auto r = run({"Return", "Escape"}, home.file("tone.wav"));
  EXPECT_EQ(r.windows, 2) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(svc.requests().size(), 1u) << r.err;
  std::string id = test::readFile(home.file(".orrindal/active-conversation"));
  ASSERT_FALSE(id.empty());
  id.pop_back();
  auto msgs =
      parseConversationLog(test::readFile(home.file(".orrindal/conversations/" + id + ".jsonl")));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].role, "user");
  EXPECT_EQ(msgs[0].text, "Hello there");
  // The program has ended: a reply it spoke would be in the file by now.
  EXPECT_FALSE(test::fileExists(home.file("spoken.txt"))) << r.err;
}

}  // namespace
}  // namespace orrindal
