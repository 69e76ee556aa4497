// Writers of SOUP packets for the importer's tests and benchmark: articles,
// the four message-file layouts, AREAS.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "import/fixtures.h"

// A news article or mail message. groups empty: no Newsgroups line.
inline std::string makeArticle(const std::string &id, const std::string &groups, const std::string &subject,
                               const std::string &from = "Ann Example <ann@example.org>",
                               const std::string &body = "Some text.\n", const std::string &extra = "") {
  std::string m = "From: " + from + "\n";
  if (!groups.empty()) m += "Newsgroups: " + groups + "\n";
  m += "Subject: " + subject + "\n";
  if (!id.empty()) m += "Message-ID: <" + id + ">\n";
  m += extra;
  m += "\n" + body;
  return m;
}

// The message file of one area in the layout its encoding letter names.
inline std::string encodeMessages(char format, const std::vector<std::string> &messages) {
  std::string out;
  for (const std::string &m : messages) {
    switch (format) {
      case 'u':
        out += "#! rnews " + std::to_string(m.size()) + "\n" + m;
        break;
      case 'm': {
        out += "From someone Sat Jan  1 00:00:00 2000\n";
        size_t pos = 0;
        while (pos < m.size()) {
          size_t eol = m.find('\n', pos);
          size_t next = eol == std::string::npos ? m.size() : eol + 1;
          if (m.compare(pos, 5, "From ") == 0) out += '>';
          out.append(m, pos, next - pos);
          pos = next;
        }
        out += "\n";
        break;
      }
      case 'M':
        out += "\1\1\1\1\n" + m + "\1\1\1\1\n";
        break;
      default: {  // b, B
        unsigned n = unsigned(m.size());
        out += char((n >> 24) & 0xFF);
        out += char((n >> 16) & 0xFF);
        out += char((n >> 8) & 0xFF);
        out += char(n & 0xFF);
        out += m;
        break;
      }
    }
  }
  return out;
}

struct PacketArea {
  std::string prefix, name, encoding;
  std::vector<std::string> messages;
};

// Writes AREAS and one prefix.MSG per area into dir (created if absent).
inline void writePacket(const std::string &dir, const std::vector<PacketArea> &areas) {
  ::mkdir(dir.c_str(), 0777);
  std::string list;
  for (const PacketArea &a : areas) {
    list += a.prefix + "\t" + a.name + "\t" + a.encoding + "\n";
    writeTextFile(dir + "/" + a.prefix + ".MSG", encodeMessages(a.encoding[0], a.messages));
  }
  writeTextFile(dir + "/AREAS", list);
}
