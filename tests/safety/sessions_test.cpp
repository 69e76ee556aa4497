// Two sessions on one home: while a Pelk runs, a second one in any mode is
// refused before it touches a file (the two would share the composition
// files and overwrite each other's newsrc), and a session killed with its
// lock held leaves a lock that the next run takes over. The first session
// is the real program on a terminal (tmux); skipped when tmux is missing.
#include "app/run_pelk.h"
#include "safety/home.h"
#include "support/folders.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class TwoSessions : public safety::Home {
protected:
  void SetUp() override {
    if (!e2e::haveTmux())
      GTEST_SKIP() << "tmux is not installed";
    safety::Home::SetUp();
    folders::writeFile(file("home/pelk/config"), "user ann\nname Ann Example\nhost example.org\n"
                                                 "editor true\nreply " +
                                                     file("home/reply.zip") + "\n");
    folders::writeFile(file("home/pelk/letter"), "To: someone@example.org\n\nhalf written\n");
    folders::writeFile(file("home/pelk/newsrc"), "comp.lang.c: 1-3\n");
    folders::writeFile(file("home/replies/mail"),
                       folders::record("To: b@example.org\nLines: 1\n\nqueued\n"));
  }
  std::map<std::string, std::string> env() const {
    return {{"PELK", file("db")}, {"HOME", file("home")}};
  }
  // The command that runs the first session.
  std::string firstSession() const {
    const std::string script = file("first.sh");
    folders::writeFile(script, "unset PELKRC EDITOR\nPELK='" + file("db") + "' HOME='" +
                                   file("home") + "' exec '" PELK_BINARY "' -f\n");
    return "sh " + script;
  }
  // The process that runs the program file, or "" when there is none.
  static std::string programOf(long pid) {
    char buf[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
};

TEST_F(TwoSessions, ASecondPelkIsRefusedAndALockLeftByAKilledOneIsTakenOver) {
  e2e::Tmux first(firstSession());
  ASSERT_TRUE(first.started);
  first.waitFor("Press F1 for help"); // the banner comes after the lock
  const std::string lockText = folders::readFile(file("home/pelk/lock"));
  const long holder = std::atol(lockText.c_str());
  ASSERT_GT(holder, 0) << lockText;
  char real[PATH_MAX];
  ASSERT_NE(nullptr, realpath(PELK_BINARY, real));
  ASSERT_EQ(real, programOf(holder));

  const auto before = safety::filesUnder(file("home"));
  const std::string refused =
      "Pelk is already running for this home (process " + std::to_string(holder) + ")\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"-m"}, {"-f"}, {"-r"}, {"-c", "|", "-m"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    PelkRun second = runPelk(env(), args, file("."));
    EXPECT_EQ(1, second.status);
    EXPECT_EQ(refused, second.err);
    EXPECT_EQ(before, safety::filesUnder(file("home"))); // the letter and newsrc among them
  }

  // Killed, the first session leaves its lock file behind.
  ASSERT_EQ(0, kill(static_cast<pid_t>(holder), SIGKILL));
  for (int i = 0; i < 400 && !programOf(holder).empty(); i++)
    usleep(50000);
  ASSERT_EQ("", programOf(holder));
  ASSERT_EQ(lockText, folders::readFile(file("home/pelk/lock")));

  PelkRun next = runPelk(env(), {}, file("."));
  EXPECT_EQ(0, next.status);
  EXPECT_EQ("\nNo active newsgroups\n", next.err);
  struct stat st;
  EXPECT_NE(0, stat(file("home/pelk/lock").c_str(), &st)); // let go at its end
  EXPECT_EQ("To: someone@example.org\n\nhalf written\n",
            folders::readFile(file("home/pelk/letter")));
}

} // namespace
