// Writes and reads the two files of a Dbm store byte by byte, so that tests
// can check the on-disk formats and build damaged stores.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace dbmfiles {

using Bytes = std::vector<unsigned char>;

inline Bytes readFile(const std::string &path) {
  Bytes out;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return out;
  unsigned char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.insert(out.end(), buf, buf + got);
  std::fclose(f);
  return out;
}

inline bool writeFile(const std::string &path, const Bytes &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline bool fileExists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

inline void put16(Bytes &out, int v) {
  out.push_back(static_cast<unsigned char>(v & 0xff));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

inline int get16(const unsigned char *p) { return static_cast<short>(p[0] | p[1] << 8); }

// A node word of the routing tree.
inline unsigned leaf(unsigned block) { return block; }
inline unsigned internal(unsigned bit) { return 0x8000u | bit; }

inline Bytes dirFile(int blockCount, int freeList, const std::vector<unsigned> &words) {
  Bytes out;
  put16(out, blockCount);
  put16(out, freeList);
  for (unsigned w : words)
    put16(out, static_cast<int>(w));
  return out;
}

struct Entry {
  std::string key;
  std::string value;
  bool operator==(const Entry &o) const { return key == o.key && value == o.value; }
};

// One 2048-byte block holding the entries in order.
inline Bytes block(const std::vector<Entry> &entries) {
  Bytes b(2048, 0);
  size_t pos = 2;
  for (const Entry &e : entries) {
    b[pos++] = static_cast<unsigned char>(e.key.size());
    for (char c : e.key)
      b[pos++] = static_cast<unsigned char>(c);
    b[pos++] = static_cast<unsigned char>(e.value.size());
    for (char c : e.value)
      b[pos++] = static_cast<unsigned char>(c);
  }
  b[0] = static_cast<unsigned char>((pos - 2) & 0xff);
  b[1] = static_cast<unsigned char>((pos - 2) >> 8);
  return b;
}

inline Bytes freeBlock(int next) {
  Bytes b(2048, 0);
  b[2] = static_cast<unsigned char>(next & 0xff);
  b[3] = static_cast<unsigned char>((next >> 8) & 0xff);
  return b;
}

inline Bytes pagFile(const std::vector<Bytes> &blocks) {
  Bytes out;
  for (const Bytes &b : blocks)
    out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The entries of block n of a ".pag" image; stops at an entry that does not
// fit in `used`.
inline std::vector<Entry> entriesOf(const Bytes &pag, int n) {
  std::vector<Entry> out;
  size_t base = static_cast<size_t>(n) * 2048;
  if (pag.size() < base + 2048)
    return out;
  const unsigned char *b = pag.data() + base;
  size_t used = static_cast<size_t>(b[0] | b[1] << 8);
  size_t pos = 0;
  while (pos + 2 <= used && used <= 2046) {
    size_t k = b[2 + pos];
    if (pos + 1 + k >= used)
      break;
    size_t v = b[2 + pos + 1 + k];
    if (pos + k + v + 2 > used)
      break;
    Entry e;
    e.key.assign(reinterpret_cast<const char *>(b + 2 + pos + 1), k);
    e.value.assign(reinterpret_cast<const char *>(b + 2 + pos + 2 + k), v);
    out.push_back(e);
    pos += k + v + 2;
  }
  return out;
}

inline int usedOf(const Bytes &pag, int n) {
  size_t base = static_cast<size_t>(n) * 2048;
  return pag.size() < base + 2 ? -1 : (pag[base] | pag[base + 1] << 8);
}

struct Dir {
  int blockCount = 0;
  int freeList = 0;
  std::vector<unsigned> words;
};

inline Dir parseDir(const Bytes &dir) {
  Dir d;
  if (dir.size() < 4)
    return d;
  d.blockCount = get16(&dir[0]);
  d.freeList = get16(&dir[2]);
  for (size_t i = 4; i + 1 < dir.size(); i += 2)
    d.words.push_back(static_cast<unsigned>(dir[i] | dir[i + 1] << 8));
  return d;
}

inline bool keyBit(const std::string &key, unsigned i) {
  size_t byte = i >> 3;
  return byte < key.size() && (static_cast<unsigned char>(key[byte]) >> (i & 7)) & 1;
}

// The block a key routes to through a pre-order tree, or -1 if the words do
// not form a tree. Independent of the store's own routing.
inline int route(const std::vector<unsigned> &words, const std::string &key) {
  size_t n = words.size();
  std::vector<size_t> end(n + 1, n + 1);
  for (size_t i = n; i-- > 0;) {
    if (!(words[i] & 0x8000)) {
      end[i] = i + 1;
      continue;
    }
    if (i + 1 >= n || end[i + 1] >= n)
      return -1;
    end[i] = end[end[i + 1]];
  }
  size_t i = 0;
  while (i < n && (words[i] & 0x8000))
    i = keyBit(key, words[i] & 0x7fff) ? end[i + 1] : i + 1;
  return i < n ? static_cast<int>(words[i] & 0x7fff) : -1;
}

// The leaf blocks named by the tree, in pre-order.
inline std::vector<int> leafBlocks(const std::vector<unsigned> &words) {
  std::vector<int> out;
  for (unsigned w : words)
    if (!(w & 0x8000))
      out.push_back(static_cast<int>(w));
  return out;
}

// A directory of its own for one test's files, removed with its files.
class TempDir {
public:
  TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pelk-dbm-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()))
      path_ = buf.data();
  }
  ~TempDir() {
    if (path_.empty())
      return;
    // Tests put only plain files here.
    if (DIR *d = ::opendir(path_.c_str())) {
      while (struct dirent *e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          ::unlink(file(e->d_name).c_str());
      ::closedir(d);
    }
    ::rmdir(path_.c_str());
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

} // namespace dbmfiles
