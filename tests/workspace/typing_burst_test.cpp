// Typing into the workspace window (the built program under Xvfb) while it cannot take the keys
// in time: the program is held with SIGSTOP while keys go into its X queue, so that everything
// typed arrives in one frame once it runs again. The Editor's saved file must hold exactly what
// was typed: every character, every Enter and BackSpace, a key pressed twice in a row included;
// in the Talk tab every Down press moves a row; a tab switch in the burst hands the keys after it
// to the new tab.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/held_program.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// A key for `xdotool key` and what it does to the text.
struct Key {
  std::string name;
  char typed = 0;  // the character it types; 0 for Return and BackSpace
};

std::vector<Key> keysOf(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) {
    switch (c) {
      case ' ': keys.push_back({"space", c}); break;
      case ',': keys.push_back({"comma", c}); break;
      case '.': keys.push_back({"period", c}); break;
      case '!': keys.push_back({"exclam", c}); break;
      case '\n': keys.push_back({"Return"}); break;
      case '\b': keys.push_back({"BackSpace"}); break;
      default: keys.push_back({std::string(1, c), c}); break;
    }
  }
  return keys;
}

// The text the Editor holds after `keys`, starting from `text`.
std::string apply(std::string text, const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (k.name == "Return") {
      text += '\n';
    } else if (k.name == "BackSpace") {
      if (!text.empty()) text.pop_back();
    } else {
      text += k.typed;
    }
  }
  return text;
}

// One run of the program with HOME in a fresh folder, its window and its process id.
class TypingBurst : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureXvfb();
    home_ = new test::TempDir;
    // Three conversations for the Talk tab, newest first: "300", "200", "100".
    for (int i = 1; i <= 3; ++i) {
      home_->write(".orrindal/conversations/" + std::to_string(i) + "00.jsonl",
                   "{\"ts\":" + std::to_string(i) +
                       ",\"role\":\"user\",\"language\":\"en\",\"text\":\"hi\"}\n");
    }
    runner_ = new std::thread([] {
      result_ = test::runBinary({}, {{"HOME", home_->path()}}, 300);
    });
    window_ = test::waitForWindow("Orrindal");
    if (window_) pid_ = test::windowPid(*window_);
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
    }
    runner_->join();
    delete runner_;
    delete home_;
  }

  void SetUp() override {
    ASSERT_TRUE(window_) << "no workspace window";
    ASSERT_GT(pid_, 0) << "no process id for the window";
    ASSERT_TRUE(editorReady()) << result_.err;
    // The Editor has the keyboard, whatever tab a test before left current.
    ASSERT_TRUE(test::pressKey(*window_, "F1"));
  }

  static std::string saved() { return home_->file(".orrindal/untitled.md"); }

  // F1 gives the Editor the keyboard and Ctrl+S saves its document; keys sent while the loading
  // screen shows are ignored, so this is repeated until the first save is there. The document is
  // still empty then: nothing was typed.
  static bool editorReady() {
    for (const test::Deadline deadline(90); !test::fileExists(saved()) && !deadline.passed();) {
      for (const char* key : {"F1", "ctrl+s"}) test::pressKey(*window_, key);
      test::waitFor([] { return test::fileExists(saved()); }, 1);
    }
    return test::fileExists(saved());
  }

  // Sends `keys` in one run of xdotool while the program is held, then lets it go on: they all
  // wait in its X queue and arrive in its next frame.
  static void typeWhileHeld(const std::vector<Key>& keys) {
    std::vector<std::string> args{"key", "--delay", "0"};
    for (const Key& k : keys) args.push_back(k.name);
    ASSERT_TRUE(test::sendWhileHeld(pid_, [&] { return test::xdotool(args); }));
  }

  // Saves and waits for the file to hold `expected`; the file's text.
  static std::string saveAndRead(const std::string& expected) {
    test::pressKey(*window_, "ctrl+s");
    test::waitFor([&] { return test::readFile(saved()) == expected; }, 60);
    return test::readFile(saved());
  }

  static test::TempDir* home_;
  static std::thread* runner_;
  static test::BinaryRun result_;
  static std::optional<std::string> window_;
  static int pid_;
};

test::TempDir* TypingBurst::home_ = nullptr;
std::thread* TypingBurst::runner_ = nullptr;
test::BinaryRun TypingBurst::result_;
std::optional<std::string> TypingBurst::window_;
int TypingBurst::pid_ = 0;

// About 300 characters in sentences, each line ended by Enter, a typo put right with BackSpace, a
// word taken back with a run of BackSpaces and an empty line: all typed while the window is held.
TEST_F(TypingBurst, EverythingTypedIntoAHeldWindowIsKept) {
  std::string script;
  const char* lines[] = {"Pack my box with five dozen liquor jugs.",
                         "The quick brown fox jumps over the lazy dog, 42 times!",
                         "Sphinx of black quartz, judge my vow.",
                         "How vexingly quick daft zebras jump.",
                         "Waltz, bad nymph, for quick jigs vex.",
                         "Jackdaws love my big sphinx of quartz."};
  for (const char* l : lines) script += std::string(l) + "\n";
  script += "Typoo\b here, a wrongword\b\b\b\b\b\b\b\b\bword.\n\nEnd 0123456789";
  const std::vector<Key> keys = keysOf(script);
  ASSERT_GE(keys.size(), 300u);
  const std::string expected = apply(test::readFile(saved()), keys);
  typeWhileHeld(keys);
  EXPECT_EQ(saveAndRead(expected), expected);
}

// The same key twice in one burst (Enter, Enter; d, d) counts twice, every time.
TEST_F(TypingBurst, AKeyPressedTwiceInOneBurstCountsTwice) {
  std::string expected = test::readFile(saved());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::vector<Key> keys = keysOf("\nab\ncdd\n\nefx\b");
    expected = apply(expected, keys);
    typeWhileHeld(keys);
    ASSERT_EQ(saveAndRead(expected), expected);
  }
}

// Two Down presses in one frame in the Talk tab move two rows: the conversation they reach is the
// one the next spoken conversation continues.
TEST_F(TypingBurst, TwoDownPressesInOneFrameMoveTwoRows) {
  const std::string active = home_->file(".orrindal/active-conversation");
  typeWhileHeld({{"F2"}, {"Down"}, {"Down"}});
  test::waitFor([&] { return test::fileExists(active) && test::readFile(active) == "100\n"; }, 60);
  EXPECT_EQ(test::fileExists(active) ? test::readFile(active) : "no active conversation", "100\n");
}

// A burst that switches tabs and back: the text typed before F2 and after F1 is the Editor's, the
// keys between them move the Talk list (to its top, then one row down), each tab getting the keys
// typed while it was the current one.
TEST_F(TypingBurst, TabSwitchesTakeTheirPlaceAmongTheKeys) {
  const std::string active = home_->file(".orrindal/active-conversation");
  const std::string expected = test::readFile(saved()) + "ab\ncd";
  std::vector<Key> keys = keysOf("ab\n");
  for (const char* k : {"F2", "Up", "Up", "Down", "F1"}) keys.push_back({k});
  for (const Key& k : keysOf("cd")) keys.push_back(k);
  typeWhileHeld(keys);
  EXPECT_EQ(saveAndRead(expected), expected);
  // The Talk keys came before the Editor's last ones, which are saved now.
  EXPECT_EQ(test::fileExists(active) ? test::readFile(active) : "no active conversation", "200\n");
}

}  // namespace
}  // namespace orrindal
