// The news database: its directories, the pack and unpack command templates
// and the active groups. The process-wide `news` is the only instance.
#pragma once

#include "newsdb/groups.h"

class Article;

// Default command templates of the reply packet ("%f" the packet, "%d" the
// reply directory).
extern const char DEFAULT_COMPRESS_CMD[];
extern const char DEFAULT_UNCOMPRESS_CMD[];

class NewsSystem {
public:
  // Empty directories and group list; both templates set to copies of their
  // defaults.
  NewsSystem();
  ~NewsSystem();
  NewsSystem(const NewsSystem &) = delete;
  NewsSystem &operator=(const NewsSystem &) = delete;

  // Takes the root from PELK (its absence ends the program with "Must set
  // environment variable PELK"), creates the root, "index" and "news" when
  // they do not exist (failures show later, when files in them cannot be
  // opened), and reads the active file. A root too long for the database's
  // paths is reported and ends the program with exit status 1.
  void load();
  // load() with the root given, for the start-up code and tests; returns 0
  // when a path built from root does not fit (nothing is changed then).
  int loadFrom(const char *root);

  // The day file of an article, articleDir "/" (expires / 86400), in buf (of
  // PATH_BUFFER_SIZE bytes). Returns buf; a path that does not fit leaves the
  // empty text there.
  char *articlePath(char *buf, const Article &a) const;

  const char *rootDir; // points into the environment (or the caller's text)
  // Owned texts, new[] copies (the configuration reader replaces the two
  // templates with setConfig, which frees the old copy).
  char *indexDir;
  char *articleDir;
  char *compressCmd;
  char *uncompressCmd;
  ActiveGroups activeGroups;
};

extern NewsSystem news;
