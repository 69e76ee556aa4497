// Fixture writers for the news database: group index files (numbered subject
// and author texts, raw records for damaged files), article day files and a
// whole temporary database with its active file.
//
//   newsdb::TempNewsDb db;
//   db.addGroup("comp.lang.c", "clc", 14, 30, {
//       {1, "plan", "Ann", "a1@x", ""},
//       {2, "Re: plan", "Bob", "b2@x", "a1@x"},
//   });
//   db.writeActive();
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace newsdb {

inline std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// One article of a fixture group.
struct Post {
  std::uint32_t number;
  std::string subject;
  std::string author;
  std::string messageId;  // without angle brackets
  std::string references; // ids separated by blanks, oldest first
  bool crossPosted = false;
  std::uint32_t expires = 788918400; // 1 January 1995: day file 9131
  std::string body = "Text.\n";
};

// The bytes of an index file, built record by record.
class IndexWriter {
public:
  IndexWriter(std::uint32_t minNum = 1, std::uint32_t maxNum = 100)
      : data(le32(minNum) + le32(maxNum)) {}

  // A record as a correct writer makes it: each distinct subject and author
  // text in full the first time, by its number after that.
  IndexWriter &record(std::uint32_t number, std::int32_t offset, std::uint32_t expires,
                      bool crossPosted, const std::string &subject, const std::string &author,
                      const std::string &messageId, const std::string &references) {
    return raw(number, offset, expires, crossPosted ? 1 : 0, textLine(subjects, subject),
               textLine(authors, author), messageId + "\n", references + "\n");
  }

  // A record with its four lines given verbatim (each with or without its
  // newline), for damaged and hand-numbered files.
  IndexWriter &raw(std::uint32_t number, std::int32_t offset, std::uint32_t expires,
                   std::uint8_t crossPosted, const std::string &subjectLine,
                   const std::string &authorLine, const std::string &idLine,
                   const std::string &referencesLine) {
    data += le32(number) + le32(static_cast<std::uint32_t>(offset)) + le32(expires);
    data += static_cast<char>(crossPosted);
    data += subjectLine + authorLine + idLine + referencesLine;
    return *this;
  }

  IndexWriter &bytes(const std::string &b) {
    data += b;
    return *this;
  }

  const std::string &str() const { return data; }

  void writeTo(const std::string &path) const {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
      std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }

private:
  static std::string textLine(std::map<std::string, int> &set, const std::string &text) {
    auto found = set.find(text);
    if (found != set.end())
      return std::to_string(found->second) + "\n";
    int n = static_cast<int>(set.size());
    set.emplace(text, n);
    return " " + text + "\n";
  }

  std::string data;
  std::map<std::string, int> subjects;
  std::map<std::string, int> authors;
};

// Day files: length-prefixed messages (little-endian 4-byte lengths), one
// file per expiry day.
class DayFileWriter {
public:
  // Appends a message to the day file of `expires`; returns its offset.
  std::int32_t append(std::uint32_t expires, const std::string &text) {
    std::string &file = days[expires / 86400u];
    std::int32_t offset = static_cast<std::int32_t>(file.size());
    file += le32(static_cast<std::uint32_t>(text.size())) + text;
    return offset;
  }

  void writeTo(const std::string &dir) const {
    for (const auto &day : days) {
      std::string path = dir + "/" + std::to_string(day.first);
      FILE *f = std::fopen(path.c_str(), "wb");
      if (!f)
        std::abort();
      std::fwrite(day.second.data(), 1, day.second.size(), f);
      std::fclose(f);
    }
  }

private:
  std::map<std::uint32_t, std::string> days;
};

// The stored text of a fixture article.
inline std::string messageText(const std::string &group, const Post &p) {
  std::string t = "From: " + p.author + "\n";
  t += "Newsgroups: " + group + "\n";
  t += "Subject: " + p.subject + "\n";
  t += "Message-ID: <" + p.messageId + ">\n";
  if (!p.references.empty()) {
    std::string refs;
    std::size_t i = 0;
    while (i < p.references.size()) {
      std::size_t j = p.references.find(' ', i);
      if (j == std::string::npos)
        j = p.references.size();
      if (j > i)
        refs += (refs.empty() ? "<" : " <") + p.references.substr(i, j - i) + ">";
      i = j + 1;
    }
    t += "References: " + refs + "\n";
  }
  return t + "\n" + p.body;
}

// A news database in a fresh temporary directory, removed with the object.
class TempNewsDb {
public:
  TempNewsDb() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/pelk-newsdb-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
      std::abort();
    root = buf.data();
    std::filesystem::create_directory(root + "/index");
    std::filesystem::create_directory(root + "/news");
  }
  ~TempNewsDb() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  TempNewsDb(const TempNewsDb &) = delete;
  TempNewsDb &operator=(const TempNewsDb &) = delete;

  // Writes the group's index file and its articles into the day files, and
  // notes its active line (see writeActive).
  void addGroup(const std::string &name, const std::string &indexName, unsigned days,
                unsigned maxDays, const std::vector<Post> &posts, std::uint32_t minNum = 1,
                std::uint32_t maxNum = 0) {
    if (maxNum == 0)
      for (const Post &p : posts)
        maxNum = p.number > maxNum ? p.number : maxNum;
    IndexWriter index(minNum, maxNum);
    for (const Post &p : posts) {
      std::int32_t offset = dayFiles.append(p.expires, messageText(name, p));
      index.record(p.number, offset, p.expires, p.crossPosted, p.subject, p.author, p.messageId,
                   p.references);
    }
    index.writeTo(indexPath(indexName));
    dayFiles.writeTo(root + "/news");
    active +=
        name + " " + indexName + " " + std::to_string(days) + " " + std::to_string(maxDays) + "\n";
  }

  void writeActive() const { writeFile("active", active); }
  void writeFile(const std::string &relative, const std::string &content) const {
    FILE *f = std::fopen((root + "/" + relative).c_str(), "wb");
    if (!f)
      std::abort();
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }

  std::string indexPath(const std::string &indexName) const { return root + "/index/" + indexName; }

  std::string root;
  std::string active;
  DayFileWriter dayFiles;
};

} // namespace newsdb
