// The demo end to end: data/demo.sh builds its database and home in a build
// directory of the test's own (the programs linked in) and starts the real
// pelk in tmux. Its ISO 8859-1 articles show their accented letters, and a
// reply runs the user's editor: VISUAL before EDITOR, without either the
// demo configuration's. Skipped when tmux is not installed.
#include "core/tempdir.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// A build directory holding the programs demo.sh runs, a bin directory first
// on PATH, and the script that starts the demo with the environment given
// (VISUAL and EDITOR unset before it).
struct DemoRun {
  DemoRun() {
    std::filesystem::create_directories(build());
    std::filesystem::create_directories(bin());
    for (const char *program : {PELK_BINARY, PELK_IMPORT_BINARY, PELK_DEMO_PACKET_BINARY})
      std::filesystem::create_symlink(program,
                                      build() + "/" + std::filesystem::path(program).filename().string());
  }
  std::string build() const { return dir.file("build"); }
  std::string bin() const { return dir.file("bin"); }
  std::string ran() const { return dir.file("ran"); }

  // An editor script that leaves its name in the file "ran".
  std::string editor(const std::string &name) const {
    const std::string path = bin() + "/" + name;
    writeFile(path, "#!/bin/sh\necho " + name + " > '" + ran() + "'\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  std::string script(const std::string &environment) const {
    const std::string path = dir.file("run.sh");
    writeFile(path, "unset VISUAL EDITOR PELKRC\n"
                    "PATH='" + bin() + "':$PATH " + environment + " sh '" PELK_DEMO_SCRIPT "' '" +
                        build() + "'\n"
                        "sleep 30\n");
    return "sh " + path;
  }

  TempDir dir;
};

TEST(Demo, ItsLatin1ArticlesShowTheirAccentedLetters) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  DemoRun run;
  Tmux t(run.script("EDITOR=true"));
  ASSERT_TRUE(t.started);
  t.waitFor("Press F1 for help");
  t.keys("Down Down Space");
  std::vector<std::string> scr = t.waitFor(" Subject ");
  EXPECT_EQ(0u, scr[1].find("\u2502 " + pad("Cr\u00EApes for a crowd", 55 + 1) + "\u2502" +
                            pad("Ren\u00E9 Lef\u00E8vre", 18 + 2)))
      << Tmux::dump(scr);
  t.keys("Space");
  scr = t.waitFor("--End of article--");
  EXPECT_EQ("From: rene@example.fr (Ren\u00E9 Lef\u00E8vre)", scr[0]) << Tmux::dump(scr);
  EXPECT_EQ("Subject: Cr\u00EApes for a crowd", scr[2]) << Tmux::dump(scr);
}

TEST(Demo, AReplyRunsTheUsersEditorOrElseTheConfiguredOne) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char *environment;
    const char *editor;
  } cases[] = {
      {"VISUAL=@/visual EDITOR=@/editor", "visual"},
      {"EDITOR=@/editor", "editor"},
      // The demo configuration names vi: here the script of that name.
      {"", "vi"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.environment);
    DemoRun run;
    for (const char *name : {"visual", "editor", "vi"})
      run.editor(name);
    std::string environment = c.environment;
    for (std::size_t at; (at = environment.find('@')) != std::string::npos;)
      environment.replace(at, 1, run.bin());
    Tmux t(run.script(environment));
    ASSERT_TRUE(t.started);
    t.waitFor("Press F1 for help");
    t.keys("Down Down Space");
    t.waitFor(" Subject ");
    t.keys("Space");
    t.waitFor("--End of article--");
    t.keys("r");
    EXPECT_EQ(std::string(c.editor) + "\n", waitForFile(run.ran()))
        << Tmux::dump(t.screen());
  }
}

} // namespace
