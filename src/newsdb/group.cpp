// Active groups.
#include "newsdb/group.h"

#include "core/misc.h"
#include "newsdb/news.h"

// Copies both names, which the destructor frees, and turns days into seconds modulo 2^32 (49711
// days wrap to 63104). indexPath reads news.indexDir anew on each call.
Group::Group(const char *n, const char *index, unsigned int days, unsigned int maxDays)
    : next(nullptr), name(copyText(n)), indexName(copyText(index)),
      expireTime(static_cast<std::uint32_t>(days * 86400u)),
      maxExpireTime(static_cast<std::uint32_t>(maxDays * 86400u)) {}

Group::~Group() {
  delete[] name;
  delete[] indexName;
}

char *Group::indexPath(char *buf) const {
  makeFilePath(buf, PATH_BUFFER_SIZE, news.indexDir ? news.indexDir : "", indexName);
  return buf;
}
