// Loading the speech engine: the settings, character table and voice style rules, and the real
// ONNX Runtime with the stand-in models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "assistant/tts/tts_engine.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// The program's own lines in captured standard error (the runtime may add lines of its own).
std::vector<std::string> programLines(const std::string& err) {
  // Only lines with the program's three prefixes are kept, so runtime log lines in the same
  // capture do not change the counts the tests check.
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("error: ") || line.starts_with("warning: ") || line.starts_with("info: "))
      lines.push_back(line);
  }
  return lines;
}

TEST(TtsSettingsFile, KeysGroupsAndLimits) {
  struct Case {
    std::string json;
    std::optional<TtsSettings> want;  // nullopt: BadConfig
  };
  const TtsSettings d;  // 44100, 512, 6, 24
  // The cases show that a key whose value is not an integer, a group that is not an object, and
  // keys outside the "ae" and "ttl" groups are ignored and leave the default, while bad JSON or a
  // zero or negative size fails the whole file.
  const std::vector<Case> cases{
      {"{}", d},
      {R"({"ae":{"sample_rate":16000,"base_chunk_size":4},"ttl":{"chunk_compress_factor":2,"latent_dim":3}})",
       TtsSettings{16000, 4, 2, 3}},
      {R"({"ae":{"sample_rate":16000.0}})", d},  // a fraction is not an integer
      {R"({"ae":{"sample_rate":1.6e4}})", d},
      {R"({"ae":{"sample_rate":"16000","base_chunk_size":true},"ttl":{"latent_dim":null}})", d},
      {R"({"ae":[1,2],"ttl":7})", d},
      {R"({"ae":null,"ttl":{"latent_dim":8}})", TtsSettings{44100, 512, 6, 8}},
      {R"({"ae":{"sample_rate":4294983296}})", TtsSettings{16000, 512, 6, 24}},  // 2^32 + 16000
      {R"({"sample_rate":8000,"x":{"ae":1}})", d},
      {"", std::nullopt},
      {"{", std::nullopt},
      {"{} x", std::nullopt},
      {"[]", std::nullopt},
      // Sizes the latent shape divides or multiplies by must be positive and fit 32 bits.
      {R"({"ae":{"sample_rate":0}})", std::nullopt},
      {R"({"ae":{"base_chunk_size":-512}})", std::nullopt},
      {R"({"ttl":{"chunk_compress_factor":0}})", std::nullopt},
      {R"({"ttl":{"latent_dim":0}})", std::nullopt},
      {R"({"ae":{"sample_rate":4294967296}})", std::nullopt},  // low 32 bits are 0
      {R"({"ae":{"base_chunk_size":65536},"ttl":{"chunk_compress_factor":65536}})", std::nullopt},
  };
  // Each field is checked on its own so a mismatch names it; the last case fails because
  // base_chunk_size times chunk_compress_factor, 65536 × 65536 = 2^32, does not fit 32 bits.
  for (const auto& c : cases) {
    auto r = parseTtsSettings(c.json);
    // A failing case ends here so the field checks below never read an error result.
    if (!c.want) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), Error::BadConfig) << c.json;
      continue;
    }
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->sample_rate, c.want->sample_rate) << c.json;
    EXPECT_EQ(r->base_chunk_size, c.want->base_chunk_size) << c.json;
    EXPECT_EQ(r->chunk_compress_factor, c.want->chunk_compress_factor) << c.json;
    EXPECT_EQ(r->latent_dim, c.want->latent_dim) << c.json;
  }
}

// Entries must be JSON numbers that are exact integers in 32-bit signed range, so 65.0 and 1e2
// pass as 65 and 100 while 65.5, 2^31, -2^31 - 1 and 1e20 fail; strings, nested arrays, null,
// trailing text and a non-array top level fail too, and blanks around the array are allowed.
TEST(TtsSettingsFile, CharacterTable) {
  const std::vector<std::pair<std::string, std::optional<std::vector<std::int32_t>>>> cases{
      {"[]", std::vector<std::int32_t>{}},
      {"[0, -1, 65.0, 1e2, 2147483647, -2147483648]",
       std::vector<std::int32_t>{0, -1, 65, 100, 2147483647, -2147483648}},
      {" [1] \n", std::vector<std::int32_t>{1}},
      {"[65.5]", std::nullopt},
      {"[2147483648]", std::nullopt},
      {"[-2147483649]", std::nullopt},
      {"[1e20]", std::nullopt},
      {"[\"a\"]", std::nullopt},
      {"[[1]]", std::nullopt},
      {"[null]", std::nullopt},
      {"[1] 2", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [json, want] : cases) {
    auto r = parseUnicodeIndexer(json);
    if (!want) {
      ASSERT_FALSE(r) << json;
      EXPECT_EQ(r.error(), Error::BadConfig) << json;
    } else {
      ASSERT_TRUE(r) << json;
      EXPECT_EQ(*r, *want) << json;
    }
  }
}

// Dims keep at most four entries, numbers lose their fraction, and a non-number such as true holds
// its place as 0; data is flattened, non-numbers are skipped, and each number is stored as a
// float, so 16777217 (2^24 + 1) rounds to 16777216.
TEST(TtsSettingsFile, VoiceStyleEntries) {
  struct Case {
    std::string entry;  // the value of "style_dp"
    std::vector<std::int64_t> dims;
    std::vector<float> data;
  };
  const std::vector<Case> cases{
      {R"({"dims":[1,2,3,4,5],"data":[]})", {1, 2, 3, 4}, {}},
      {R"({"dims":[1.9,true,-2.7],"data":[]})", {1, 0, -2}, {}},
      {R"({"data":[]})", {}, {}},
      {R"({"dims":[],"data":[]})", {}, {}},
      {R"({"dims":7,"data":[]})", {}, {}},
      {R"({"dims":[1,3],"data":[[1,2],[3.5]]})", {1, 3}, {1.0f, 2.0f, 3.5f}},
      {R"({"data":7})", {}, {7.0f}},
      {R"({"data":{"a":1}})", {}, {}},
      {R"({"data":[1,"x",null,[true,[2,[[3]]]],{"b":4},16777217]})", {}, {1, 2, 3, 16777216.0f}},
      // Beyond a float's range: skipped, so a style falls short instead of carrying infinity.
      {R"({"data":[1e400,0.5,-1e39,3.4e38,2]})", {}, {0.5f, 3.4e38f, 2.0f}},
  };
  for (const auto& c : cases) {
    // A "style_ttl" entry sits beside the wanted one, so the parser must pick the entry by the key
    // it is given.
    auto r =
        parseVoiceStyle(R"({"style_ttl":{"data":[9]},"style_dp":)" + c.entry + "}", "style_dp");
    ASSERT_TRUE(r) << c.entry;
    EXPECT_EQ(r->dims_count, c.dims.size()) << c.entry;
    // Slots past dims_count are checked too: they must stay zero.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(r->dims[i], i < c.dims.size() ? c.dims[i] : 0) << c.entry << " dim " << i;
    EXPECT_EQ(r->data, c.data) << c.entry;
  }
  // Each of these fails as BadConfig: the key missing, an entry without "data", an entry that is
  // not an object, a top level that is not an object, empty input and cut-off JSON.
  for (std::string bad : {R"({"style_ttl":{"data":[1]}})", R"({"style_dp":{"dims":[1]}})",
                          R"({"style_dp":[1]})", R"([{"style_dp":{"data":[1]}}])", "", "{"}) {
    auto r = parseVoiceStyle(bad, "style_dp");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), Error::BadConfig) << bad;
  }
  // Nesting is flattened at any depth the reader accepts; a key given twice spoils the file.
  std::string deep = std::string(100, '[') + "5" + std::string(100, ']');
  // One hundred nested arrays around a single 5 still flatten to one value.
  auto r = parseVoiceStyle(R"({"style_dp":{"data":)" + deep + "}}", "style_dp");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, std::vector<float>{5.0f});
  EXPECT_EQ(parseVoiceStyle(R"({"style_dp":{"data":[1],"data":[2]}})", "style_dp").error(),
            Error::BadConfig);
}

// At most the given number of bytes is returned, an empty file reads as an empty string, and a
// directory fails the same way as a missing path.
TEST(TtsAssetFiles, ReadUpToTheCap) {
  test::TempDir dir;
  std::string p = dir.write("f.json", "0123456789");
  EXPECT_EQ(readAssetFile(p, 4).value(), "0123");
  EXPECT_EQ(readAssetFile(p, 100).value(), "0123456789");
  EXPECT_EQ(readAssetFile(dir.write("empty", ""), 100).value(), "");
  EXPECT_EQ(readAssetFile(dir.file("missing"), 100).error(), Error::AssetsNotFound);
  EXPECT_EQ(readAssetFile(dir.path(), 100).error(), Error::AssetsNotFound);
}

TEST(TtsEngineLoad, StandInAssetsOnTheRuntime) {
  test::TempDir dir;
  std::string assets = test::makeTtsAssets(dir);
  auto engine = loadTtsEngine(assets, false);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->assets_dir, assets);
  EXPECT_EQ(engine->settings.sample_rate, 16000);
  EXPECT_EQ(engine->settings.base_chunk_size, 4);
  EXPECT_EQ(engine->settings.chunk_compress_factor, 2);
  EXPECT_EQ(engine->settings.latent_dim, 2);
  EXPECT_EQ(engine->unicode_indexer.size(), 128u);
  EXPECT_FALSE(engine->gpu);
  EXPECT_TRUE(engine->env && engine->session_options && engine->duration_predictor &&
              engine->text_encoder && engine->vector_estimator && engine->vocoder);

  auto style = loadVoiceStyle(*engine, "F1", "style_ttl");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->dims_count, 3u);
  EXPECT_EQ(style->data.size(), 6u);
  // A voice name with no style file gives AssetsNotFound rather than BadConfig.
  EXPECT_EQ(loadVoiceStyle(*engine, "Nobody", "style_ttl").error(), Error::AssetsNotFound);

  // Release nulls the runtime handles and empties the table, leaving the struct itself in place to
  // be inspected.
  releaseTtsEngine(*engine);
  EXPECT_FALSE(engine->env || engine->session_options || engine->duration_predictor ||
               engine->vocoder);
  EXPECT_TRUE(engine->unicode_indexer.empty());
}

TEST(TtsEngineLoad, ModelPathsMustBeUtf8) {
  test::TempDir dir;
  std::string assets = test::makeTtsAssets(dir);
  // The byte 0xFF cannot occur in UTF-8, so paths under the renamed folder must be refused with
  // InvalidUtf8 and no program line.
  std::string bad = dir.file("assets-\xFF");
  std::filesystem::rename(assets, bad);
  testing::internal::CaptureStderr();
  auto engine = loadTtsEngine(bad, false);
  EXPECT_TRUE(programLines(testing::internal::GetCapturedStderr()).empty());
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error(), Error::InvalidUtf8);
}

TEST(TtsEngineLoad, FailuresByStage) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
    Error want;
    bool ortLine;  // "error: supertonic ort: " written
  };
  // A missing JSON file is AssetsNotFound and unreadable JSON content is BadConfig, both printing
  // nothing, while any model problem is OrtFailure with exactly one "error: supertonic ort: "
  // line.
  const std::vector<Case> cases{
      {"no settings", [](const std::string& a) { fs::remove(a + "/onnx/tts.json"); },
       Error::AssetsNotFound, false},
      {"empty settings", [](const std::string& a) { test::writeFile(a + "/onnx/tts.json", ""); },
       Error::BadConfig, false},
      {"no table", [](const std::string& a) { fs::remove(a + "/onnx/unicode_indexer.json"); },
       Error::AssetsNotFound, false},
      {"fractional table",
       [](const std::string& a) { test::writeFile(a + "/onnx/unicode_indexer.json", "[65.5]"); },
       Error::BadConfig, false},
      {"no vocoder", [](const std::string& a) { fs::remove(a + "/onnx/vocoder.onnx"); },
       Error::OrtFailure, true},
      {"broken encoder",
       [](const std::string& a) {
         fs::remove(a + "/onnx/text_encoder.onnx");
         test::writeFile(a + "/onnx/text_encoder.onnx", "not a model");
       },
       Error::OrtFailure, true},
  };
  for (const auto& c : cases) {
    // Every case spoils a fresh copy of the assets, so one case's damage never reaches the next.
    test::TempDir dir;
    std::string assets = test::makeTtsAssets(dir);
    c.spoil(assets);
    testing::internal::CaptureStderr();
    auto r = loadTtsEngine(assets, false);
    auto lines = programLines(testing::internal::GetCapturedStderr());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    if (c.ortLine) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_TRUE(lines[0].starts_with("error: supertonic ort: ")) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }
}

TEST(TtsEngineLoad, GpuRequestAndFallback) {
  // After trimming blanks, "1", "yes" and "true" in any case shown count as a request; "on", "2",
  // "truex" and empty or blank values do not.
  const std::vector<std::pair<std::string, bool>> values{
      {"1", true},  {" TRUE\n", true}, {"\tyes\r", true}, {"True", true}, {"on", false},
      {"2", false}, {"truex", false},  {"", false},       {" ", false},   {"0", false},
  };
  for (auto& [v, want] : values) EXPECT_EQ(ttsGpuRequested(v), want) << "'" << v << "'";

  test::TempDir dir;
  std::string assets = test::makeTtsAssets(dir);
  // This runtime has no CUDA provider: the engine loads for the processor, and the program
  // itself says nothing.
  ::setenv("ORRINDAL_SUPERTONIC_CUDA", " TRUE\n", 1);
  testing::internal::CaptureStderr();
  auto engine = loadTtsEngineWithFallback(assets);
  EXPECT_TRUE(programLines(testing::internal::GetCapturedStderr()).empty());
  ASSERT_TRUE(engine);
  EXPECT_FALSE(engine->gpu);

  // A GPU load that fails is reported and retried once on the processor.
  std::filesystem::remove(assets + "/onnx/vocoder.onnx");
  testing::internal::CaptureStderr();
  auto failed = loadTtsEngineWithFallback(assets);
  auto lines = programLines(testing::internal::GetCapturedStderr());
  ::unsetenv("ORRINDAL_SUPERTONIC_CUDA");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), Error::OrtFailure);
  // Three lines: the GPU attempt's runtime error, the fallback warning, and the same runtime error
  // again from the processor attempt, which fails too because the vocoder file is gone.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("error: supertonic ort: "));
  EXPECT_EQ(lines[1],
            "warning: supertonic: GPU init failed (error.OrtFailure), falling back to CPU");
  EXPECT_EQ(lines[2], lines[0]);

  // Without the variable nothing is retried.
  testing::internal::CaptureStderr();
  // With the variable unset only one load is tried, so only one runtime error line appears.
  EXPECT_FALSE(loadTtsEngineWithFallback(assets));
  EXPECT_EQ(programLines(testing::internal::GetCapturedStderr()).size(), 1u);
}

}  // namespace
}  // namespace orrindal
