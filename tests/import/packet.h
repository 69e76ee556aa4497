// Writers of SOUP packets for the importer's tests and benchmark: articles
// and packet directories.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "import/fixtures.h"
#include "import/soupwrite.h"

// A news article or mail message. groups empty: no Newsgroups line.
inline std::string makeArticle(const std::string &id, const std::string &groups,
                               const std::string &subject,
                               const std::string &from = "Ann Example <ann@example.org>",
                               const std::string &body = "Some text.\n",
                               const std::string &extra = "") {
  std::string m = "From: " + from + "\n";
  if (!groups.empty())
    m += "Newsgroups: " + groups + "\n";
  m += "Subject: " + subject + "\n";
  if (!id.empty())
    m += "Message-ID: <" + id + ">\n";
  m += extra;
  m += "\n" + body;
  return m;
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
