// The news database for the import's safety tests: two packets (the
// second with articles for several groups, one of them new, one article
// cross-posted, and mail, one letter already delivered), the pelk-import
// program run on them traced or not, and what Pelk sees of the result.
#pragma once

#include "import/packet.h"
#include "safety/home.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace safety {

// What Pelk sees of a news database: the active file, and for each group
// its records in index order ("number Message-ID"), or "(no index)". A
// record whose offset does not lead to its article in the day file shows
// as "(torn)".
struct NewsView {
  std::string active;
  std::map<std::string, std::vector<std::string>> groups;
  bool operator==(const NewsView &o) const { return active == o.active && groups == o.groups; }
};

inline std::uint32_t little32(const std::string &b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

inline NewsView viewOf(const std::string &db) {
  NewsView v;
  v.active = folders::readFile(db + "/active");
  std::size_t pos = 0;
  while (pos < v.active.size()) {
    std::size_t eol = v.active.find('\n', pos);
    std::string line = v.active.substr(pos, eol - pos);
    pos = eol == std::string::npos ? v.active.size() : eol + 1;
    std::string name = line.substr(0, line.find(' '));
    std::string rest = line.substr(name.size() + 1);
    std::string indexName = rest.substr(0, rest.find(' '));
    std::vector<std::string> &records = v.groups[name];
    struct stat st;
    if (stat((db + "/index/" + indexName).c_str(), &st) != 0) {
      records.push_back("(no index)");
      continue;
    }
    const std::string index = folders::readFile(db + "/index/" + indexName);
    std::size_t at = 8;
    while (at + 13 <= index.size()) {
      std::uint32_t number = little32(index, at);
      std::uint32_t offset = little32(index, at + 4);
      std::uint32_t expires = little32(index, at + 8);
      at += 13;
      std::string lines[4];
      for (std::string &l : lines) {
        std::size_t end = index.find('\n', at);
        if (end == std::string::npos)
          end = index.size();
        l = index.substr(at, end - at);
        at = end + 1;
      }
      const std::string day = folders::readFile(db + "/news/" + std::to_string(expires / 86400));
      std::string text;
      if (offset + 4ull <= day.size() && offset + 4ull + little32(day, offset) <= day.size())
        text = day.substr(offset + 4, little32(day, offset));
      bool found = text.find("Message-ID: <" + lines[2] + ">") != std::string::npos;
      records.push_back(std::to_string(number) + " " + lines[2] + (found ? "" : " (torn)"));
    }
  }
  return v;
}

inline std::ostream &operator<<(std::ostream &out, const NewsView &v) {
  out << v.active;
  for (const auto &g : v.groups) {
    out << g.first << ":";
    for (const std::string &r : g.second)
      out << " [" << r << "]";
    out << "\n";
  }
  return out;
}

class ImportSafety : public SafetyHome {
protected:
  void SetUp() override {
    SafetyHome::SetUp();
    db = file("db");
    tmp = file("tmp");
  }

  // Writes both packets, imports the first (the old database and inbox).
  void importFirstPacket() {
    ASSERT_EQ(0, mkdir(tmp.c_str(), 0777));
    writePacket(
        first,
        {{"A",
          "comp.a",
          "un",
          {makeArticle("a1@x", "comp.a", "One"), makeArticle("a2@x", "comp.a,comp.b", "Two")}},
         {"B", "comp.b", "un", {makeArticle("b1@x", "comp.b", "Three")}},
         {"M",
          "Email",
          "mn",
          {makeArticle("m1@x", "", "Mail one"), makeArticle("m2@x", "", "Mail two")}}});
    std::string body;
    for (int i = 0; i < 120; ++i)
      body += "Line " + std::to_string(i) + " of an article body that takes a few writes.\n";
    std::vector<std::string> articles, mail;
    for (int i = 0; i < 6; ++i)
      articles.push_back(makeArticle("new" + std::to_string(i) + "@x",
                                     i == 2 ? "comp.a,comp.c" : "comp.a",
                                     "New " + std::to_string(i), "Ann <ann@example.org>", body));
    for (int i = 0; i < 3; ++i)
      mail.push_back(
          makeArticle("mail" + std::to_string(i) + "@x", "", "Letter", "Bob <b@x>", body));
    mail.push_back(makeArticle("m1@x", "", "Mail one")); // already delivered
    writePacket(second,
                {{"A", "comp.a", "un", articles},
                 {"C", "comp.c", "un", {makeArticle("c1@x", "comp.c", "Sea", "C <c@x>", body)}},
                 {"M", "Email", "mn", mail}});
    ASSERT_EQ(0, import(first, false)) << errors();
    oldFiles = filesUnder(rootDir);
    oldView = viewOf(db);
    oldInbox = folders::readFile(file("home/mail/INBOX"));
    ASSERT_EQ(2u, folders::texts(oldInbox).size());
  }

  void reset() {
    restoreFiles(rootDir, oldFiles);
    mkdir(tmp.c_str(), 0777);
  }

  // Runs pelk-import -q on the packet. traced: this is the traced child,
  // which becomes the program (the leak checker cannot work under a
  // tracer, so it is off); otherwise a child is started and waited for.
  // Returns the exit status; the error output is kept for errors(), and
  // the peak of the untraced program's resident set goes to peakKb.
  int import(const std::string &packet, bool traced, long *peakKb = nullptr) {
    std::vector<std::string> env = {"PELK=" + db,
                                    "HOME=" + file("home"),
                                    "TMPDIR=" + tmp,
                                    "PATH=/usr/bin:/bin",
                                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
                                    traced ? "ASAN_OPTIONS=detect_leaks=0"
                                           : "ASAN_OPTIONS=detect_leaks=1"};
    std::vector<char *> envp, argv;
    for (std::string &x : env)
      envp.push_back(&x[0]);
    envp.push_back(nullptr);
    std::string prog = PELK_IMPORT_BINARY, quiet = "-q", pkt = packet;
    argv = {&prog[0], &quiet[0], &pkt[0], nullptr};
    const std::string err = errPath();
    if (traced) {
      int null = open("/dev/null", O_WRONLY);
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 1);
      dup2(fd, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int status = -1;
    struct rusage usage;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0 &&
        wait4(pid, &status, 0, &usage) == pid && peakKb)
      *peakKb = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string errPath() const { return outside.path() + "/stderr"; }
  std::string errors() const { return folders::readFile(errPath()); }

  // Empty when every file Pelk reads is the old or the new version;
  // otherwise what is not.
  std::string mixedFiles(const NewsView &newView, const std::string &newInbox) const {
    std::string problems;
    NewsView now = viewOf(db);
    if (now.active != oldView.active && now.active != newView.active)
      problems += "the active file is neither old nor new; ";
    for (const auto &g : now.groups) {
      bool asOld = oldView.groups.count(g.first)
                       ? oldView.groups.at(g.first) == g.second
                       : g.second == std::vector<std::string>{"(no index)"};
      bool asNew = newView.groups.count(g.first) && newView.groups.at(g.first) == g.second;
      if (!asOld && !asNew)
        problems += "group " + g.first + " is neither old nor new; ";
    }
    const std::string inbox = folders::readFile(file("home/mail/INBOX"));
    if (inbox != oldInbox && inbox != newInbox)
      problems += "the inbox is neither old nor new; ";
    return problems;
  }

  ScratchRoot outside; // packets and the importer's error output, uncounted
  std::string db, tmp;
  std::string first = outside.path() + "/first", second = outside.path() + "/second";
  std::map<std::string, std::string> oldFiles;
  NewsView oldView;
  std::string oldInbox;
};

} // namespace safety
