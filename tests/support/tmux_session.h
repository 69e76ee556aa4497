// A tmux session of its own for end-to-end tests of the real pelk program:
// one server on a private socket with one 80 by 25 window (resizable), the screen read
// back with capture-pane, and small file helpers for the runs' results.
// Inside tmux the program sees tmux's own TERM, whose terminfo entry matches
// the key sequences tmux sends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The output of a shell command.
inline std::string output(const std::string &command) {
  std::string text;
  if (std::FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
      text.append(buf, n);
    pclose(p);
  }
  return text;
}

inline bool haveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// One tmux server of our own (its own socket) with one 80 by 25 window
// running a command; the server is killed with the object.
class Tmux {
public:
  explicit Tmux(const std::string &command)
      : tmux("tmux -L pelk-e2e-" + std::to_string(getpid()) + " -f /dev/null ") {
    started = std::system((tmux + "new-session -d -x 80 -y 25 -s main '" + command + "'").c_str()) == 0;
  }
  // The server is killed and its socket removed, which tmux leaves behind
  // when the server has already ended with its only window.
  ~Tmux() {
    std::string socket = output(tmux + "display-message -p '#{socket_path}' 2>/dev/null");
    std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
    while (!socket.empty() && socket.back() == '\n')
      socket.pop_back();
    if (socket.empty()) {
      const char *dir = std::getenv("TMUX_TMPDIR");
      socket = std::string(dir && *dir ? dir : "/tmp") + "/tmux-" + std::to_string(getuid()) +
               "/pelk-e2e-" + std::to_string(getpid());
    }
    std::remove(socket.c_str());
  }
  Tmux(const Tmux &) = delete;
  Tmux &operator=(const Tmux &) = delete;

  // tmux's key names: Space, Escape, Enter ...
  void keys(const std::string &names) {
    std::system((tmux + "send-keys -t main " + names).c_str());
  }

  // The window takes the new size (the program gets SIGWINCH); screen()
  // gives that many rows from then on.
  void resize(int width, int height) {
    std::system((tmux + "resize-window -t main -x " + std::to_string(width) + " -y " +
                 std::to_string(height))
                    .c_str());
    rows_ = height;
  }

  // The screen, a line per row, trailing blanks removed.
  std::vector<std::string> screen() {
    std::vector<std::string> rows;
    std::stringstream s(output(tmux + "capture-pane -p -t main 2>/dev/null"));
    for (std::string line; std::getline(s, line);) {
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      rows.push_back(line);
    }
    rows.resize(static_cast<std::size_t>(rows_));
    return rows;
  }

  // Waits (up to 20 seconds) until some row contains text; returns the
  // screen then, or an empty one after reporting the wait as failed.
  std::vector<std::string> waitFor(const std::string &text) {
    return waitUntil(text, [&](const std::vector<std::string> &rows) {
      for (const std::string &r : rows)
        if (r.find(text) != std::string::npos)
          return true;
      return false;
    });
  }

  // The same for one row. After a resize tmux shows the old screen until
  // the program has drawn the new one, so a text the old one had is no sign
  // of the redraw; the same text on the new size's own rows is.
  std::vector<std::string> waitForRow(std::size_t row, const std::string &text) {
    return waitUntil(text + " on row " + std::to_string(row),
                     [&](const std::vector<std::string> &rows) {
                       return row < rows.size() && rows[row].find(text) != std::string::npos;
                     });
  }

  static std::string dump(const std::vector<std::string> &rows) {
    std::string s;
    for (const std::string &r : rows)
      s += r + "\n";
    return s;
  }

  bool started;

private:
  std::vector<std::string>
  waitUntil(const std::string &what, const std::function<bool(const std::vector<std::string> &)> &shown) {
    for (int i = 0; i < 400; i++) {
      std::vector<std::string> rows = screen();
      if (shown(rows))
        return rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never shown: " << what << "\nlast screen:\n" << dump(screen());
    return std::vector<std::string>(static_cast<std::size_t>(rows_));
  }

  std::string tmux;
  int rows_ = 25;
};

// Waits (up to 20 seconds) for the file to exist; its text.
inline std::string waitForFile(const std::string &path) {
  for (int i = 0; i < 400 && !std::filesystem::exists(path); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return readFile(path);
}

// A home for pelk at root/home (a configuration for tester at example.org
// whose editor is true) and a script that starts the program there on the
// database at root, then says "left with STATUS" and stays for the screen
// to be read. Returns the script's path.
inline std::string writeStartScript(const std::string &root, const std::string &binary) {
  const std::string home = root + "/home";
  std::filesystem::create_directories(home + "/pelk");
  writeFile(home + "/pelk/config", "user tester\nname Test User\nhost example.org\neditor true\n"
                                   "reply " + home + "/replies.zip\n");
  const std::string script = root + "/run.sh";
  writeFile(script, "unset PELKRC EDITOR\n"
                    "PELK='" + root + "' HOME='" + home + "' '" + binary + "'\n"
                    "echo \"left with $?\"\n"
                    "sleep 30\n");
  return script;
}

inline std::string pad(const std::string &s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The screen column (from 0) where text starts in a captured row, counting
// characters rather than UTF-8 bytes; npos when it is not there.
inline std::size_t columnOf(const std::string &row, const std::string &text) {
  std::size_t at = row.find(text);
  if (at == std::string::npos)
    return at;
  std::size_t column = 0;
  for (std::size_t i = 0; i < at; i++)
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80)
      column++;
  return column;
}

} // namespace e2e
