// One line of the active file: a newsgroup, its index file and how long its
// articles are kept.
#pragma once

#include <cstdint>

// Longest group or index file name that the active file may give (longer
// lines are skipped when the file is read, so every group's names fit).
constexpr unsigned int MAX_GROUP_NAME = 79;

class Group {
public:
  // Copies both names; the day counts become seconds (x 86400, unsigned
  // 32-bit arithmetic).
  Group(const char *name, const char *indexName, unsigned int days, unsigned int maxDays);
  ~Group();
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;

  // The index file's path, news.indexDir "/" indexName, in buf (of
  // PATH_BUFFER_SIZE bytes). Returns buf; a path that does not fit leaves the
  // empty text there, which no file open accepts.
  char *indexPath(char *buf) const;

  Group *next;
  char *name;      // compared case-sensitively
  char *indexName; // file name inside news.indexDir
  std::uint32_t expireTime;
  std::uint32_t maxExpireTime; // 0: no ceiling
};
