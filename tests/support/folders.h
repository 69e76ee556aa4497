// Fixture writers for files in the message file format (mail folders, day
// files, the reply working files): length-prefixed message texts, realistic
// headers, and the damaged endings the readers must survive.
#pragma once

#include "core/misc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folders {

// The 4-byte length field, least significant byte first.
inline std::string lengthField(std::int32_t n) {
  std::uint32_t u = static_cast<std::uint32_t>(n);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}

// One stored message: its length field and its text.
inline std::string record(const std::string &text) {
  return lengthField(static_cast<std::int32_t>(text.size())) + text;
}

// A message text: header lines (each given without its line feed), the empty
// line, and the body as given.
inline std::string message(const std::vector<std::string> &headers, const std::string &body) {
  std::string text;
  for (const std::string &h : headers)
    text += h + "\n";
  return text + "\n" + body;
}

// A mail message with the header of a typical delivered letter.
inline std::string letter(int n, const std::string &status = "", std::size_t bodySize = 120) {
  std::string id = std::to_string(n);
  std::vector<std::string> h = {
      "Return-Path: <sender" + id + "@example.org>",
      "Received: from mail.example.org (mail.example.org [192.0.2.1])",
      "\tby mx.example.net with ESMTP id A" + id + "; Tue, 5 Apr 1994 10:00:00 +0200",
      "From: Sender Number " + id + " <sender" + id + "@example.org>",
      "To: reader@example.net",
      "Subject: Re: status report " + id,
      "Date: Tue, 5 Apr 1994 10:00:00 +0200",
      "Message-ID: <" + id + ".msg@example.org>",
      "References: <parent" + id + "@example.org> <grand" + id + "@example.org>",
      "MIME-Version: 1.0",
      "Content-Type: text/plain; charset=us-ascii",
  };
  if (!status.empty())
    h.push_back("X-Status: " + status);
  std::string body;
  while (body.size() < bodySize) {
    std::string line = "Line " + std::to_string(body.size()) + " of message " + id +
                       ", written to fill the body of a test letter.\n";
    body += line;
  }
  body.resize(bodySize);
  if (bodySize > 0)
    body.back() = '\n';
  return message(h, body);
}

inline std::string readFile(const std::string &path) {
  std::string bytes;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return bytes;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

inline bool writeFile(const std::string &path, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The texts of a message file, read back by its length fields (a damaged
// ending stops the walk, as the readers do).
inline std::vector<std::string> texts(const std::string &bytes) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
      u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[p + i])) << (8 * i);
    std::int32_t n = static_cast<std::int32_t>(u);
    if (n <= 0 || p + 4 + static_cast<std::size_t>(n) > bytes.size())
      break;
    out.push_back(bytes.substr(p + 4, static_cast<std::size_t>(n)));
    p += 4 + static_cast<std::size_t>(n);
  }
  return out;
}

// A fresh directory under TMPDIR (or /tmp), removed with its files at the end.
class ScratchDir {
public:
  ScratchDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelk-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
      dir = buf.data();
  }
  ~ScratchDir() {
    if (!dir.empty())
      ::removeTree(dir);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return dir; }
  std::string file(const std::string &name) const { return dir + "/" + name; }

  // The names in the directory, "." and ".." left out.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
          out.push_back(n);
      }
      closedir(d);
    }
    return out;
  }

private:
  std::string dir;
};

} // namespace folders
