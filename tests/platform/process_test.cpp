// The child-process runner: argument lists, caps, exit codes, stdin feeding, reaping.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/test_support.h"

namespace orrindal {
namespace {

// Children of this process that have ended but were not reaped.
int zombieChildren() {
  int count = 0;
  auto d = DirHandle::open("/proc");
  while (const dirent* e = d ? d->next() : nullptr) {
    std::string stat = std::string("/proc/") + e->d_name + "/stat";
    FILE* f = std::fopen(stat.c_str(), "r");
    if (!f) continue;
    int pid = 0, ppid = 0;
    char comm[256], state = 0;
    if (std::fscanf(f, "%d %255s %c %d", &pid, comm, &state, &ppid) == 4 && ppid == ::getpid() &&
        state == 'Z')
      ++count;
    std::fclose(f);
  }
  return count;
}

TEST(Process, CollectsBothStreamsAndTheExitCode) {
  struct Case {
    std::string script;
    int code;
    std::string out, err;
  } cases[] = {
      {"printf out; printf err >&2; exit 0", 0, "out", "err"},
      {"exit 3", 3, "", ""},
      {"exit 300", 300 & 0xff, "", ""},
      {"kill -9 $$", 128 + 9, "", ""},
  };
  for (auto& c : cases) {
    auto r = runCollect({"/bin/sh", "-c", c.script}, test::toolRun());
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->exit_code, c.code) << c.script;
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  auto r = runCollect({"/usr/bin/printf", "%s|", "a b", "$(id)", "'; rm -rf /'"}, test::toolRun());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|$(id)|'; rm -rf /'|");
}

TEST(Process, OutputCapsKillTheChild) {
  // Exactly at the cap is fine; one byte more fails, even for a child that would never end.
  auto atCap = runCollect({"/bin/sh", "-c", "head -c 51200 /dev/zero"}, test::toolRun());
  ASSERT_TRUE(atCap);
  EXPECT_EQ(atCap->out.size(), 51200u);
  auto over = runCollect({"/bin/sh", "-c", "head -c 51201 /dev/zero; sleep 30"}, test::toolRun());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), Error::StdoutStreamTooLong);
  auto errOver = runCollect({"/bin/sh", "-c", "cat /dev/zero >&2"}, test::toolRun());
  ASSERT_FALSE(errOver);
  EXPECT_EQ(errOver.error(), Error::StderrStreamTooLong);
  RunOptions big = test::toolRun();
  big.max_output = kRemoteOutputCap;
  auto remote = runCollect({"/bin/sh", "-c", "head -c 262144 /dev/zero"}, big);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->out.size(), kRemoteOutputCap);
  // The killed children are reaped once they have ended.
  EXPECT_TRUE(test::waitFor([] { return zombieChildren() == 0; }, 60));
}

TEST(Process, StdinIsNullOrFedFromMemory) {
  auto nullIn = runCollect({"/bin/sh", "-c", "wc -c"}, test::toolRun());
  ASSERT_TRUE(nullIn);
  EXPECT_EQ(nullIn->out, "0\n");
  // Larger than a pipe buffer, while the child also writes: no deadlock.
  std::string input(300000, 'x');
  RunOptions o = test::toolRun();
  o.stdin_data = input;
  o.max_output = 1 << 20;
  auto fed = runCollect({"/bin/cat"}, o);
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->out, input);
  // A child that ignores its input still finishes.
  auto ignored = runCollect({"/bin/true"}, o);
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->exit_code, 0);
}

TEST(Process, MissingProgramsEnvironmentAndTimeouts) {
  auto missing = runCollect({"/nonexistent/tool"}, test::toolRun());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::FileNotFound);
  auto missingOnPath = runQuiet({"orrindal-no-such-tool"}, test::toolRun());
  ASSERT_FALSE(missingOnPath);
  EXPECT_EQ(missingOnPath.error(), Error::FileNotFound);

  RunOptions env = test::toolRun();
  env.env = {{"ORRINDAL_X", "a b"}, {"HOME", "/elsewhere"}};
  auto r = runCollect({"/bin/sh", "-c", "printf '%s|%s' \"$ORRINDAL_X\" \"$HOME\""}, env);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "a b|/elsewhere");

  RunOptions quick;
  quick.timeout_seconds = 0.3;
  // The child would sleep past the suite's own limit: that the call returns shows it was ended.
  auto slow = runCollect({"/bin/sleep", "100000"}, quick);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), Error::Timeout);
  EXPECT_TRUE(test::waitFor([] { return zombieChildren() == 0; }, 60));
}

// A wait never blocks past the deadline, and never turns into a busy poll of 0 ms just before it.
TEST(Process, PollWaitRoundsUpToTheDeadline) {
  struct Case {
    double deadline, now;
    std::optional<int> wait;
  } cases[] = {
      {0, 5, -1},      {-1, 5, -1},     {10, 10, std::nullopt}, {10, 11, std::nullopt},
      {10, 9.9999, 1}, {10, 7.5, 2501},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pollWaitMs(c.deadline, c.now), c.wait) << c.deadline << " " << c.now;
}

TEST(Process, DetachedChildrenAreReaped) {
  ASSERT_TRUE(spawnDetached({"/bin/true"}));
  ASSERT_TRUE(spawnDetached({"/bin/sh", "-c", "exit 4"}));
  EXPECT_TRUE(test::waitFor([] { return zombieChildren() == 0; }, 60));
}

// A child whose end takes long after SIGKILL (as on a loaded machine, or a large address space
// torn down) does not hold the caller that kills it, a window's frame at a relaunch; it is
// still reaped once it has ended. Its end is held here by a tracer, a forked process of the
// test: the kernel reports a traced child's end to its parent only after the tracer has seen it,
// and the tracer waits for the kill to return, at most a minute.
TEST(Process, AKilledChildSlowToEndDoesNotHoldTheCaller) {
  auto c = Child::spawn({"/bin/sleep", "600"}, Child::Pipes{false, false, true});
  ASSERT_TRUE(c);
  const pid_t pid = c->pid();
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t tracer = ::fork();
  ASSERT_GE(tracer, 0);
  if (tracer == 0) {
    const char seized = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &seized, 1);
    if (seized != 'y') ::_exit(3);
    pollfd p{go[0], POLLIN, 0};
    const bool told = ::poll(&p, 1, 60'000) == 1;
    int status = 0;
    (void)::waitpid(pid, &status, __WALL);  // the end, seen: now the parent may reap it
    ::_exit(told ? 0 : 2);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char seized = 'n';
  pollfd answer{ready[0], POLLIN, 0};
  if (::poll(&answer, 1, static_cast<int>(test::withinTest(test::kStartSeconds) * 1000)) == 1)
    (void)!::read(ready[0], &seized, 1);
  ::close(ready[0]);
  if (seized != 'y') {
    ::close(go[1]);
    (void)test::reapChild(tracer, test::kToolSeconds);
    GTEST_SKIP() << "this machine allows no tracer";
  }
  c->kill();
  EXPECT_FALSE(c->running());
  (void)!::write(go[1], "g", 1);
  ::close(go[1]);
  const std::optional<int> status = test::reapChild(tracer, test::kStartSeconds);
  ASSERT_TRUE(status) << "the tracer did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "kill() waited until the child's end was let go";
  EXPECT_TRUE(test::waitFor(
      [&] { return !test::fileExists("/proc/" + std::to_string(pid)) && zombieChildren() == 0; },
      60))
      << "the killed child was never reaped";
}

TEST(Process, ChildLineProtocol) {
  auto c = Child::spawn({"/bin/sh", "-c", "echo READY; while read l; do echo \"got $l\"; done"},
                        Child::Pipes{});
  ASSERT_TRUE(c);
  auto ready = c->readLine(5);
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, "READY");
  ASSERT_TRUE(c->writeStdin("one\n"));
  EXPECT_EQ(c->readLine(5).value_or(""), "got one");
  EXPECT_EQ(c->readLine(0.2).error(), Error::Timeout);
  c->closeStdin();
  EXPECT_EQ(c->readLine(5).error(), Error::BrokenPipe);
  EXPECT_EQ(c->wait(5), 0);
}

TEST(Process, ChildPolledOnceAFrame) {
  // The child prints, then blocks on its input: a frame's poll sees what came and that it runs,
  // and never waits for more.
  auto c = Child::spawn({"/bin/sh", "-c", "printf first; read l; printf second; exit 4"},
                        Child::Pipes{});
  ASSERT_TRUE(c);
  std::string got;
  for (const test::Deadline deadline(60); got != "first" && !deadline.passed();) {
    auto now = c->readAvailable();
    ASSERT_TRUE(now);
    got += *now;
    if (got != "first") sleepMillis(1);
  }
  EXPECT_EQ(got, "first");
  EXPECT_EQ(c->readAvailable().value_or("?"), "");
  auto running = c->pollExit();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  EXPECT_TRUE(c->running());

  ASSERT_TRUE(c->writeStdin("go\n"));
  std::optional<std::uint8_t> code;
  for (const test::Deadline deadline(60); !code && !deadline.passed();) {
    auto end = c->pollExit();
    ASSERT_TRUE(end);
    code = *end;
    if (!code) sleepMillis(1);
  }
  EXPECT_EQ(code, 4);
  EXPECT_FALSE(c->running());
  EXPECT_EQ(c->pollExit().value_or(std::nullopt), 4);
  EXPECT_EQ(c->readAvailable().value_or("?"), "second");
  EXPECT_EQ(c->readAvailable().error(), Error::BrokenPipe);
  EXPECT_EQ(zombieChildren(), 0);

  // A line read leaves the rest of the chunk for the next poll; a cap splits a long chunk.
  auto d = Child::spawn({"/bin/sh", "-c", "printf 'one\\ntwo-three'"}, Child::Pipes{});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->readLine(5).value_or(""), "one");
  ASSERT_TRUE(d->wait(5));
  EXPECT_EQ(d->readAvailable(4).value_or(""), "two-");
  EXPECT_EQ(d->readAvailable().value_or(""), "three");
}

TEST(Process, AFailedWaitIsAnErrorNotExitCodeZero) {
  // With SIGCHLD ignored the kernel reaps children itself, so waitpid fails with ECHILD.
  struct IgnoreChildren {
    struct sigaction old {};
    IgnoreChildren() {
      struct sigaction ign {};
      ign.sa_handler = SIG_IGN;
      ::sigaction(SIGCHLD, &ign, &old);
    }
    ~IgnoreChildren() { ::sigaction(SIGCHLD, &old, nullptr); }
  } ignore;
  auto collected = runCollect({"/bin/sh", "-c", "exit 3"}, test::toolRun());
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error(), Error::ProcessFailed);
  auto quiet = runQuietExit({"/bin/sh", "-c", "exit 3"}, test::toolRun());
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), Error::ProcessFailed);
  auto c = Child::spawn({"/bin/true"}, Child::Pipes{});
  ASSERT_TRUE(c);
  auto waited = c->wait(5);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), Error::ProcessFailed);
}

}  // namespace
}  // namespace orrindal
