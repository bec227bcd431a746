// Programs run as a user runs them: words as the shell splits them, the
// environment, standard input and both outputs, and how a run ended.
#include "testing/program_run.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using corvane::test::ChildProgram;
using corvane::test::ProgramOptions;
using corvane::test::RunProgram;
using corvane::test::SplitArguments;

TEST(SplitArgumentsTest, WordsAsTheShellSplitsThem) {
  // Quotes join to the text beside them, so x'y'"z" is the one word xyz. An empty pair of quotes
  // still makes a word, while an empty text makes none.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"scan --raw", {"scan", "--raw"}},
      {"  a   b\t c ", {"a", "b", "c"}},
      {"--aid ''", {"--aid", ""}},
      {"--card-data '/tmp/my cards'", {"--card-data", "/tmp/my cards"}},
      {"say \"it's\" a\\ b", {"say", "it's", "a b"}},
      {"x'y'\"z\"", {"xyz"}},
      {"", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(SplitArguments(text), words) << text;
}

TEST(RunProgramTest, EnvironmentInputAndBothOutputs) {
  ::setenv("CORVANE_RUN_TEST_GONE", "here", 1);
  ProgramOptions options;
  // A name paired with nullopt must be absent from the child. It is set in this process first, so
  // that "unset" proves its removal: ${NAME-unset}, without a colon, prints nothing for a variable
  // that is set but empty.
  options.env = {{"CORVANE_RUN_TEST", "set"}, {"CORVANE_RUN_TEST_GONE", std::nullopt}};
  options.input = "line one\nline two\n";
  const auto run = RunProgram(
      "/bin/sh", {"-c", "echo \"$CORVANE_RUN_TEST/${CORVANE_RUN_TEST_GONE-unset}\"; cat; echo oops >&2; exit 3"},
      options);
  ::unsetenv("CORVANE_RUN_TEST_GONE");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "set/unset\nline one\nline two\n");
  EXPECT_EQ(run.err, "oops\n");
}

TEST(RunProgramTest, OutputsLargerThanAPipeDoNotStallTheRun) {
  // 1 MiB on each stream, and input the program never reads.
  ProgramOptions options;
  // More than a pipe holds by default, so a runner that wrote all its input before reading the
  // outputs would block here.
  options.input = std::string(1 << 20, 'i');
  const auto run = RunProgram("/bin/sh", {"-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.size(), 1u << 20);
  EXPECT_EQ(run.err.size(), 1u << 20);
}

TEST(RunProgramTest, StatusOfASignalAndOfAFullOutput) {
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "kill -TERM $$"}).status, 128 + SIGTERM);
  ProgramOptions options;
  options.stdout_file = "/dev/full";
  const auto run = RunProgram("/bin/sh", {"-c", "echo text || echo failed >&2"}, options);
  // Equal first and last positions mean the word occurs at most once; the next check rules out
  // that both are npos.
  EXPECT_EQ(run.err.find("failed"), run.err.rfind("failed")) << run.err;
  EXPECT_NE(run.err.find("failed"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(ChildProgramTest, TalksAsItRunsAndTellsItsEnd) {
  // The second read holds the child until CloseInput() ends its input, so exit 4 cannot come
  // earlier.
  ChildProgram child("/bin/sh", {"-c", "read line; echo \"got $line\"; read rest; exit 4"});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(::write(child.in, "hello\n", 6), 6);
  EXPECT_EQ(corvane::test::ReadUntil(child.out, "\n"), "got hello\n");
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 4);
  EXPECT_FALSE(child.started());

  // exec puts sleep in the shell's place under the same pid, so the signal reaches sleep itself.
  ChildProgram sleeper("/bin/sh", {"-c", "exec sleep 30"});
  ::kill(sleeper.pid, SIGINT);
  EXPECT_EQ(sleeper.Wait(), 128 + SIGINT);
}

// Standard error with room for one line: the program waits at its next
// line until the test reads, and goes on after.
TEST(ChildProgramTest, StandardErrorWithRoomForOneLineHoldsTheProgramAtTheNext) {
  // The room of 4 bytes is exactly "one\n". The write of "two\n" then blocks, and "past" stays
  // unprinted until standard error is read, which is why it is read before standard output.
  ChildProgram child("/bin/sh", {"-c", "echo one >&2; echo two >&2; echo past"}, {}, 4);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(corvane::test::WaitForUnread(child.err, child.err_filler + 4));
  pollfd out{child.out, POLLIN, 0};
  EXPECT_EQ(::poll(&out, 1, 100), 0) << "the program went past its second line";
  const std::string err = corvane::test::ReadUntil(child.err, "two\n");
  EXPECT_EQ(err, std::string(child.err_filler, '.') + "one\ntwo\n");
  EXPECT_EQ(corvane::test::ReadUntil(child.out, "\n"), "past\n");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
