// The reply packet: queuing finished messages in the working files of the
// reply directory, and the unpacking and packing of the packet file.
//
// Files. In the reply directory: the working files "mail" and "news" (W),
// message files with little-endian lengths; the packed files "MAIL.MSG"
// and "NEWS.MSG" (M), the same with big-endian lengths; "REPLIES" (R).
// Elsewhere: the packet file replyFile (K) and, while an unpack runs, the
// directory ".unpack" in the pelk directory (S). While a pack runs, the
// directory ".pack" of the reply directory (P) holds second links to R and
// M, and only to them.
//
// States (replyState() tells them from the files):
//   CLEAN    no R, no M, no W with a message. K, when present, holds every
//            queued reply.
//   PENDING  no R, no M, W with messages, K present: W holds replies queued
//            while K could not be unpacked; K's replies are not in W.
//   OPEN     no M; W holds every queued reply: R is present (K has been
//            merged into W, and K is only a stale copy), or there is no K.
//   CLOSING  R and M present: closeReplies has turned W into M for the
//            pack. M and W together hold every queued reply; K may be
//            missing or torn when the pack failed.
//
// Invariants:
//   1. M exists without R only once K holds every reply of M: R is written
//      before any W becomes M, and after a pack that left M in place, R is
//      removed before M (a run stopped in between leaves M without R).
//   2. K is deleted or replaced only when R is present, so a packet whose
//      replies are not in the reply directory is never lost; in PENDING
//      nothing is packed.
//   3. An unpack writes only into S. The reply directory changes only after
//      the unpack succeeded, and then K's messages go in front of those of
//      W (PENDING or CLEAN to OPEN), and R is written last. A merge of
//      packed messages into W is never made twice: when W already begins
//      with them (R or the deletion of M did not get done), it is skipped.
//   4. openReplies turns M back into W before anything is queued (even
//      without R, which only other programs can bring about), so a
//      later pack never writes a W over an M it did not come from
//      (CLOSING to OPEN); closeReplyFile refuses to replace an M.
//   5. Every rewrite of W, M and R is written to a temporary file of the
//      reply directory, checked, and renamed over the old file; a failed
//      append to W is cut back to its old end. A re-edit's new version
//      goes into W by such a rewrite, which leaves the old version out:
//      W never holds both, whenever the program stops.
//   6. After a successful pack that left K in place the reply directory
//      holds neither R nor M (CLOSING to CLEAN).
//   7. The pack command is given P, never the reply directory, so K holds
//      R and the M files R names, and nothing else. What the pack command
//      does to P (zip -m removes it) never touches R, M or W.
#include "compose/reply.h"

#include "compose/runprog.h"
#include "core/misc.h"
#include "core/soupline.h"
#include "mail/copyart.h"
#include "mail/copymsg.h"
#include "mail/deliver.h"
#include "mail/fileio.h"
#include "mail/msgfile.h"
#include "mime/compose.h"
#include "mime/mime.h"
#include "mime/utf8.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "ui/errorwin.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const KINDS[] = {"mail", "news"};
const char REPLIES[] = "REPLIES";
const char STAGING[] = ".unpack";
const char PACKING[] = ".pack";

// The packet was unpacked, or an unpack was tried, in this run.
bool unpackTried = false;

// dir/name, or "" when it does not fit a path buffer.
std::string filePath(const char *dir, const char *name) {
  char buf[PATH_BUFFER_SIZE];
  if (!dir || !makeFilePath(buf, dir, name))
    return std::string();
  return buf;
}

std::string workingPath(const char *kind) { return filePath(user.replyDir, kind); }

// "MAIL.MSG" for "mail".
std::string packedName(const char *kind) {
  std::string name = kind;
  for (char &c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name + ".MSG";
}

std::string packedPath(const char *kind) {
  return filePath(user.replyDir, packedName(kind).c_str());
}

// The temporary file beside the file name of the reply directory.
std::string tempPath(const char *name) {
  return filePath(user.replyDir, (std::string(".") + name + ".tmp").c_str());
}

bool exists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isDirectory(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The file's size, -1 when it does not exist.
long fileSize(const std::string &path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0)
    return -1;
  return static_cast<long>(st.st_size);
}

// A working file holds a message when its first length field is there.
bool holdsMessages(const char *kind) { return fileSize(workingPath(kind)) >= 4; }

bool removeFile(const std::string &path) {
  return path.empty() || std::remove(path.c_str()) == 0 || errno == ENOENT;
}

void packError(const char *fmt) { errorWindow.error(fmt, user.replyFile); }

void putLittle(unsigned char *b, std::uint32_t v) {
  for (int i = 0; i < 4; i++)
    b[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::int32_t asSigned(std::uint32_t v) {
  return v > INT32_MAX ? static_cast<std::int32_t>(v - 0x80000000u) + INT32_MIN
                       : static_cast<std::int32_t>(v);
}

// Copies up to n bytes (all of the rest when n is negative); 1 when the
// bytes that were there were copied, 0 on a read or write error.
int copyBytes(std::FILE *in, std::FILE *out, long n) {
  char buf[8192];
  while (n != 0) {
    std::size_t want = sizeof buf;
    if (n > 0 && static_cast<unsigned long>(n) < want)
      want = static_cast<std::size_t>(n);
    std::size_t got = std::fread(buf, 1, want, in);
    if (got > 0 && !fileio::write(out, buf, got))
      return 0;
    if (got < want)
      return !std::ferror(in);
    if (n > 0)
      n -= static_cast<long>(got);
  }
  return 1;
}

// Copies a message file with every length field reversed; flag as for
// fixReplyFile. The walk stops where fixReplyFile's does and the rest is
// copied unchanged, but for a length whose text runs past the end of the
// file: it is reversed too, and the short text kept.
int copyReversed(std::FILE *in, std::FILE *out, int flag) {
  const bool bigEndian = flag != 0;
  MessageWalk walk(in, openFileSize(in), 0, bigEndian);
  while (walk.next())
    if (!writeLength(out, walk.length(), !bigEndian) || !copyBytes(in, out, walk.length()))
      return 0;
  if (walk.stop() == MessageWalk::readError)
    return 0;
  long rest = walk.end();
  if (walk.stop() == MessageWalk::textCutShort) {
    if (!writeLength(out, walk.badLength(), !bigEndian))
      return 0;
    rest += 4;
  }
  return std::fseek(in, rest, SEEK_SET) == 0 && copyBytes(in, out, -1);
}

// Writes temp as a copy of the message file at path, its length fields
// reversed (flag as for fixReplyFile), and checks it. On failure the
// temporary file is removed.
int writeReversed(const std::string &temp, const std::string &path, int flag) {
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (!in)
    return 0;
  std::FILE *out = temp.empty() ? nullptr : openReplacement(temp.c_str(), "wb", path.c_str());
  if (!out) {
    std::fclose(in);
    return 0;
  }
  int ok = copyReversed(in, out, flag);
  std::fclose(in);
  if (!fileio::close(out))
    ok = 0;
  if (!ok)
    std::remove(temp.c_str());
  return ok;
}

// 1 when the file at path begins with every byte that in holds from its
// start.
int beginsWith(const std::string &path, std::FILE *in) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return 0;
  std::rewind(in);
  int same = 1;
  char a[8192], b[8192];
  for (;;) {
    std::size_t n = std::fread(a, 1, sizeof a, in);
    if (n == 0)
      break;
    if (std::fread(b, 1, n, f) != n || std::memcmp(a, b, n) != 0) {
      same = 0;
      break;
    }
  }
  if (std::ferror(in) || std::ferror(f))
    same = 0;
  std::fclose(f);
  return same;
}

// The merge of packed files (big-endian), one after the other, in front of
// the messages of the working file: writes temp to be renamed over the
// working file and returns 1; returns 2 without a temporary file when the
// working file already begins with the packed files' messages (the merge
// was done before, and what was to show that it was done did not get
// written), so a merge is never made twice; 0 on failure, with no temporary
// file left.
int mergeInFront(const std::vector<std::string> &packed, const std::string &working,
                 const std::string &temp) {
  std::FILE *out = temp.empty() ? nullptr : openReplacement(temp.c_str(), "w+b", working.c_str());
  if (!out)
    return 0;
  int ok = 1;
  for (const std::string &p : packed) {
    std::FILE *in = ok ? std::fopen(p.c_str(), "rb") : nullptr;
    ok = in && copyReversed(in, out, 1);
    if (in)
      std::fclose(in);
  }
  ok = ok && std::fflush(out) == 0;
  int result = 1;
  if (ok && exists(working)) {
    if (beginsWith(working, out)) {
      result = 2;
    } else {
      std::FILE *w = std::fopen(working.c_str(), "rb");
      ok = w && std::fseek(out, 0, SEEK_END) == 0 && copyBytes(w, out, -1);
      if (w)
        std::fclose(w);
    }
  }
  if (!fileio::close(out))
    ok = 0;
  if (!ok || result == 2) {
    std::remove(temp.c_str());
    return ok ? result : 0;
  }
  return 1;
}

// Writes text as the file at path, through a temporary file.
int writeWholeFile(const std::string &path, const char *name, const std::string &text) {
  std::string temp = tempPath(name);
  if (path.empty() || temp.empty())
    return 0;
  std::FILE *out = openReplacement(temp.c_str(), "wb", path.c_str());
  if (!out)
    return 0;
  int ok = fileio::write(out, text.data(), text.size());
  if (!fileio::close(out))
    ok = 0;
  if (ok && fileio::rename(temp.c_str(), path.c_str()))
    return 1;
  std::remove(temp.c_str());
  return 0;
}

// The names of dir's entries, without "." and "..".
std::vector<std::string> entryNames(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (struct dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// The entry of names that equals name ignoring case; -1 when none does.
int findIgnoringCase(const std::vector<std::string> &names, const std::string &name) {
  for (std::size_t i = 0; i < names.size(); i++)
    if (strcasecmp(names[i].c_str(), name.c_str()) == 0)
      return static_cast<int>(i);
  return -1;
}

bool isRegularFile(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What an unpacked packet holds.
struct PacketFiles {
  std::vector<std::string> messages[2]; // paths of the message files of KINDS[i], in order
  std::vector<std::string> ignored;     // names of entries that are not the packet's own
};

// The message files of the packet unpacked in dir: those its REPLIES names,
// either encoding form, any letter case; a packet without REPLIES has
// Pelk's own MAIL.MSG and NEWS.MSG. Entries that are not regular files, and
// the rest, are not the packet's: they go to ignored. Returns 0 when
// REPLIES cannot be read or names messages that no working file can take
// (another kind, another layout than binary): packing again would lose
// them, so the packet stays as it is.
int readPacket(const std::string &dir, PacketFiles &packet) {
  std::vector<std::string> names = entryNames(dir);
  std::vector<bool> own(names.size(), false);
  // A regular file of the packet, taken as the packet's own; -1 when absent.
  auto take = [&](const std::string &name) {
    int i = findIgnoringCase(names, name);
    if (i < 0 || own[i] || !isRegularFile(dir + "/" + names[i]))
      return -1;
    own[i] = true;
    return i;
  };
  int replies = take(REPLIES);
  if (replies < 0) {
    for (int k = 0; k < 2; k++) {
      int i = take(packedName(KINDS[k]));
      if (i >= 0)
        packet.messages[k].push_back(dir + "/" + names[i]);
    }
  } else {
    std::string text;
    if (!readWholeFile(dir + "/" + names[replies], text))
      return 0;
    for (const std::string &line : soupLines(text.data(), text.size())) {
      if (line.find_first_not_of(" \t") == std::string::npos)
        continue;
      SoupReplyLine r;
      if (!parseRepliesLine(line, r))
        return 0;
      int k = strcasecmp(r.kind.c_str(), "mail") == 0   ? 0
              : strcasecmp(r.kind.c_str(), "news") == 0 ? 1
                                                         : -1;
      if (k < 0 || (r.encoding.format != 'b' && r.encoding.format != 'B'))
        return 0;
      int i = take(r.prefix + ".MSG");
      if (i >= 0)
        packet.messages[k].push_back(dir + "/" + names[i]);
      take(r.prefix + ".IDX"); // an index of the replies belongs to them
    }
  }
  for (std::size_t i = 0; i < names.size(); i++)
    if (!own[i])
      packet.ignored.push_back(names[i]);
  std::sort(packet.ignored.begin(), packet.ignored.end());
  return 1;
}

// The names, joined for a message line: control characters become "?",
// so that a name cannot move the cursor.
std::string shownNames(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &n : names) {
    if (!text.empty())
      text += ", ";
    for (char c : n)
      text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  }
  return text;
}

// The staging directory name of parent, made empty (whatever an interrupted
// run left there goes first); "" when it cannot be made.
std::string freshDirectory(const char *parent, const char *name) {
  std::string path = filePath(parent, name);
  if (path.empty())
    return path;
  removeTree(path);
  return mkdir(path.c_str(), USER_DIR_MODE) == 0 ? path : std::string();
}

// A second name to as for the file at from, or a copy where the file
// system has no links. 1 when to is there.
int stageFile(const std::string &from, const std::string &to) {
  if (link(from.c_str(), to.c_str()) == 0)
    return 1;
  std::FILE *in = std::fopen(from.c_str(), "rb");
  std::FILE *out = in ? openReplacement(to.c_str(), "wb", from.c_str()) : nullptr;
  int ok = out && copyBytes(in, out, -1);
  if (in)
    std::fclose(in);
  if (out && !fileio::close(out))
    ok = 0;
  return ok;
}

// Runs the pack command on REPLIES and the packed files alone: they are
// staged in a directory of their own, so whatever else the reply directory
// holds (temporary files, a user's own) never goes into the packet. The
// reply directory's files stay; the staged ones are removed. 1 when the
// packet file was made.
int packReplies() {
  std::string stage = freshDirectory(user.replyDir, PACKING);
  if (stage.empty())
    return 0;
  int ok = stageFile(filePath(user.replyDir, REPLIES), stage + "/" + REPLIES);
  for (const char *kind : KINDS)
    if (ok && exists(packedPath(kind)))
      ok = stageFile(packedPath(kind), stage + "/" + packedName(kind));
  // The packet holds the user's mail: the pack command makes it under a
  // umask that keeps it the user's alone, and a packet that was there
  // before keeps its mode.
  struct stat old;
  const bool hadPacket = stat(user.replyFile, &old) == 0;
  {
    const PrivateUmask mask;
    ok = ok && removeFile(user.replyFile) &&
         runProgram(news.compressCmd, user.replyFile, stage.c_str(), RUN_QUIET) == 0 &&
         exists(user.replyFile);
  }
  if (ok && hadPacket)
    chmod(user.replyFile, old.st_mode & 07777);
  removeTree(stage);
  return ok;
}

// The REPLIES text for the working files that hold messages.
std::string repliesText() {
  std::string text;
  for (const char *kind : KINDS) {
    if (!holdsMessages(kind))
      continue;
    char line[64];
    replyListLine(kind, line, sizeof line);
    text += line;
  }
  return text;
}

// The unpack of the packet into the staging directory and the merge of its
// packed files in front of the working files. 1 on success.
int unpackPacket() {
  std::string staging = freshDirectory(user.pelkDir, STAGING);
  if (staging.empty())
    return 0;
  PacketFiles packet;
  int ok = runProgram(news.uncompressCmd, user.replyFile, staging.c_str(), RUN_QUIET) == 0 &&
           readPacket(staging, packet);

  // Both merged files are written before either replaces its working file.
  std::vector<std::pair<std::string, std::string>> merged; // temp, working file
  for (int k = 0; ok && k < 2; k++) {
    if (packet.messages[k].empty())
      continue;
    std::string working = workingPath(KINDS[k]);
    std::string temp = tempPath(KINDS[k]);
    int merge = working.empty() ? 0 : mergeInFront(packet.messages[k], working, temp);
    if (merge == 0)
      ok = 0;
    else if (merge == 1)
      merged.emplace_back(temp, working);
  }
  for (auto &m : merged) {
    if (ok && !fileio::rename(m.first.c_str(), m.second.c_str()))
      ok = 0;
    if (!ok)
      std::remove(m.first.c_str());
  }
  if (ok && !writeWholeFile(filePath(user.replyDir, REPLIES), REPLIES, repliesText()))
    ok = 0;
  removeTree(staging);
  if (ok && !packet.ignored.empty())
    errorWindow.error("Ignored in the reply packet: %s", shownNames(packet.ignored).c_str());
  return ok;
}

} // namespace

long fromBigEndian(long value) {
  std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned long>(value));
  std::uint32_t r = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  return asSigned(r);
}

int fixReplyFile(const char *path, int flag) {
  if (!path || !exists(path))
    return 0;
  std::string p = path;
  std::size_t slash = p.rfind('/');
  std::string temp = slash == std::string::npos
                         ? "." + p + ".tmp"
                         : p.substr(0, slash + 1) + "." + p.substr(slash + 1) + ".tmp";
  if (!writeReversed(temp, p, flag))
    return 0;
  if (fileio::rename(temp.c_str(), path))
    return 1;
  std::remove(temp.c_str());
  return 0;
}

void replyListLine(const char *kind, char *buf, unsigned long size) {
  std::string upper = packedName(kind);
  upper.resize(upper.size() - 4); // without ".MSG"
  std::snprintf(buf, size, "%s", repliesLine(upper, kind).c_str());
}

namespace {

// The header line with its aliases replaced, ending in one line feed.
std::string expandedLine(const char *line) {
  const char *p = line;
  std::string text;
  while (*p && *p != '\n') {
    if (*p == ' ' || *p == '\t' || *p == ',') {
      text += *p++;
      continue;
    }
    if (*p == '(') {
      const char *end = p;
      while (*end && *end != '\n' && *end != ')')
        end++;
      if (*end == ')')
        end++;
      text.append(p, static_cast<std::size_t>(end - p));
      p = end;
      continue;
    }
    const char *end = p;
    while (*end && *end != '\n' && *end != ' ' && *end != '\t' && *end != ',')
      end++;
    std::string word(p, static_cast<std::size_t>(end - p));
    KeyString value;
    if (user.aliases.find(KeyString(word.c_str()), value))
      text += static_cast<const char *>(value);
    else
      text += word;
    p = end;
  }
  text += '\n';
  return text;
}

} // namespace

void expandAliases(const char *line, std::FILE *out) {
  const std::string text = expandedLine(line);
  fileio::write(out, text.data(), text.size());
}

namespace {

// One physical line of any length, with its line feed when it has one.
// 0 at the end of the file.
int readLine(std::FILE *in, std::string &line) {
  line.clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n')
      break;
  }
  return !line.empty();
}

bool isContinuation(const std::string &line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// A header line that countLines writes afresh.
bool isGenerated(const std::string &line) {
  static const char *const names[] = {"Lines", "X-Status", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding"};
  for (const char *n : names)
    if (isHeader(line.c_str(), n, std::strlen(n)))
      return true;
  return false;
}

// A header line with nothing after its colon ("Cc: "). The colon is the
// first of the line, so a value that itself ends in a colon ("Subject:
// Help:") is not taken for an empty one.
bool hasEmptyValue(const std::string &line) {
  std::size_t n = line.size();
  if (n <= 3 || line[n - 1] != '\n')
    return false;
  std::size_t colon = line.find(':');
  return colon == n - 2 || (colon == n - 3 && line[n - 2] == ' ');
}

} // namespace

bool isAddressHeader(const char *line) {
  return isHeader(line, "To", 2) || isHeader(line, "Cc", 2) || isHeader(line, "Bcc", 3);
}

void blankControls(char *text, std::size_t n, bool keepTab) {
  for (std::size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && !(keepTab && c == '\t')) || c == 0x7F)
      text[i] = ' ';
  }
}

int countLines(const char *path) {
  std::FILE *in = path ? std::fopen(path, "rb") : nullptr;
  if (!in)
    return 0;

  // The header, whole lines of any length, up to and including the empty
  // line (or to the end of the file).
  std::vector<std::string> header;
  std::string line;
  bool ended = false;
  while (readLine(in, line)) {
    if (line == "\n") {
      ended = true;
      break;
    }
    header.push_back(line);
  }
  const long bodyStart = std::ftell(in);

  unsigned lines = 0;
  char piece[4096];
  while (std::fgets(piece, sizeof piece, in))
    lines++;
  if (std::ferror(in) || bodyStart < 0) {
    std::fclose(in);
    return 0;
  }

  std::string temp = filePath(user.pelkDir, "message.tmp");
  std::FILE *out = temp.empty() ? nullptr : openReplacement(temp.c_str(), "wb", path);
  if (!out) {
    std::fclose(in);
    return 0;
  }

  std::string text;
  for (std::size_t i = 0; i < header.size(); i++) {
    const std::string &h = header[i];
    std::size_t next = i + 1;
    while (next < header.size() && isContinuation(header[next]))
      next++;
    bool single = next == i + 1;
    if (isGenerated(h) || (single && hasEmptyValue(h))) {
      i = next - 1; // the header goes with its continuation lines
      continue;
    }
    text += h;
    if (text.back() != '\n')
      text += '\n'; // the file ended inside its last header line
  }
  char count[32];
  std::snprintf(count, sizeof count, ": %u\n", lines);
  text += "Lines";
  text += count;
  text += '\n';

  int ok = fileio::write(out, text.data(), text.size());
  if (ok && ended) {
    ok = std::fseek(in, bodyStart, SEEK_SET) == 0 && copyBytes(in, out, -1);
  }
  std::fclose(in);
  if (!fileio::close(out))
    ok = 0;
  if (ok && fileio::rename(temp.c_str(), path))
    return 1;
  std::remove(temp.c_str());
  return 0;
}

namespace {

// The boundary of a multipart message: its Message-ID's characters that a
// boundary may hold, after "=_pelk_" (which no base64 line holds).
std::string boundaryFor(const std::vector<std::string> &fields) {
  std::string b = "=_pelk_";
  for (const std::string &f : fields) {
    if (!isHeader(f.c_str(), "Message-ID", 10))
      continue;
    for (std::size_t i = 12; i < f.size() && b.size() < 60; i++)
      if (std::isalnum(static_cast<unsigned char>(f[i])) || std::strchr("'+-./=_", f[i]))
        b += f[i];
  }
  return b;
}

// The finished message at in as it is queued: the header with the address
// lines expanded and every control character but the tab blanked, then
// the body. In the header only the line feed at its end ends a line. A
// message of ASCII text without attachments goes as it is; any other is
// MIME (outgoingBody), its header fields encoded, its Lines line counting
// the lines of the encoded body. 0 when the text cannot be read or made
// MIME.
int outgoingMessage(std::FILE *in, const std::vector<Attachment> &attachments, std::string &message) {
  std::vector<std::string> fields; // each with its continuation lines
  std::string line;
  bool addresses = false; // inside a To, Cc or Bcc header
  bool ended = false;
  while (readLine(in, line)) {
    if (line == "\n") {
      ended = true;
      break;
    }
    const bool lineEnded = line.back() == '\n';
    blankControls(&line[0], line.size() - (lineEnded ? 1 : 0), true);
    if (!isContinuation(line) || fields.empty()) {
      addresses = isAddressHeader(line.c_str());
      fields.emplace_back();
    }
    fields.back() += addresses ? expandedLine(line.c_str()) : line;
  }
  std::string body;
  char buf[8192];
  std::size_t n;
  while (ended && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
    body.append(buf, n);
  if (std::ferror(in))
    return 0;

  message.clear();
  bool ascii = attachments.empty() && isAscii(body);
  for (const std::string &f : fields)
    ascii = ascii && isAscii(f);
  if (ascii) {
    for (const std::string &f : fields)
      message += f;
    if (ended)
      message += '\n';
    message += body;
    return 1;
  }

  OutgoingBody out;
  std::string error;
  if (!buildOutgoingBody(body, attachments, fallbackCharset(), boundaryFor(fields), out, error))
    return 0;
  for (const std::string &f : fields) {
    if (!validUtf8(f.data(), f.size()))
      return 0;
    if (!isHeader(f.c_str(), "Lines", 5))
      message += encodeHeaderField(f);
  }
  message += "Lines: " + std::to_string(out.lines) + "\n";
  message += out.mimeHeader.empty() ? "MIME-Version: 1.0\nContent-Type: text/plain; "
                                      "charset=US-ASCII\nContent-Transfer-Encoding: 7bit\n"
                                    : out.mimeHeader;
  message += '\n';
  message += out.body;
  return 1;
}

} // namespace

namespace {

// The composition at path finished and built as it is queued (see
// appendReply), after the old packet was unpacked when this run had not
// done so; 0 when it cannot be.
int queuedMessage(const char *kind, const char *path, const std::vector<Attachment> &attachments,
                  std::string &message) {
  if (!kind || !countLines(path))
    return 0;
  openReplies();
  std::FILE *in = std::fopen(path, "rb");
  if (!in)
    return 0;
  const int built = outgoingMessage(in, attachments, message);
  std::fclose(in);
  return built && message.size() <= static_cast<std::size_t>(INT32_MAX);
}

// The copy of the queued message of length bytes at start + 4 of f for the
// sent folder of kind, when one is set.
void copyToSent(const char *kind, std::FILE *f, long start, long length) {
  const char *sent = std::strcmp(kind, "news") == 0 ? user.sentNews : user.sentMail;
  if (sent && std::fseek(f, start + 4, SEEK_SET) == 0)
    appendFolder(sent, f, length, ' ');
}

} // namespace

int appendReply(const char *kind, const char *path, const std::vector<Attachment> &attachments) {
  std::string message;
  long start = 0;
  return queuedMessage(kind, path, attachments, message) &&
         appendQueued(kind, message, start, true);
}

int appendQueued(const char *kind, const std::string &message, long &start, bool sentCopy) {
  std::string working = kind ? workingPath(kind) : std::string();
  int fd = working.empty() ? -1 : open(working.c_str(), O_RDWR | O_CREAT, USER_FILE_MODE);
  std::FILE *out = fd >= 0 ? fdopen(fd, "r+b") : nullptr;
  if (!out) {
    if (fd >= 0)
      close(fd);
    return 0;
  }

  // A reply whose append was stopped part-way (its length still 0, or its
  // text cut short) would hide the ones queued after it: it is cut off, as
  // a failed append is. Nothing but whole messages belongs in the file.
  int ok = std::fseek(out, 0, SEEK_END) == 0;
  const long size = std::ftell(out);
  int cutShort = 0;
  const long whole = ok && size > 0 ? wholeMessagesEnd(out, size, 1, cutShort) : size;
  if (cutShort)
    ok = ftruncate(fileno(out), whole) == 0;
  ok = ok && std::fseek(out, 0, SEEK_END) == 0;
  start = std::ftell(out);
  unsigned char field[4] = {0, 0, 0, 0};
  long length = 0;
  ok = ok && start >= 0 && fileio::write(out, field, sizeof field) &&
       fileio::write(out, message.data(), message.size()) &&
       std::fflush(out) == 0;
  if (ok) {
    long end = std::ftell(out);
    length = end - start - 4;
    ok = end >= 0 && length <= INT32_MAX;
  }
  if (ok) {
    putLittle(field, static_cast<std::uint32_t>(length));
    ok = std::fseek(out, start, SEEK_SET) == 0 && fileio::write(out, field, sizeof field) &&
         fileio::sync(out);
  }
  if (!ok) {
    // The working file keeps exactly its earlier messages: a torn message
    // at its end would hide every message queued after it.
    __fpurge(out);
    if (start >= 0 && ftruncate(fileno(out), start) != 0) {
      // Nothing more can be done here.
    }
    std::fclose(out);
    return 0;
  }

  if (sentCopy)
    copyToSent(kind, out, start, length);
  if (std::fclose(out) != 0)
    return 0;
  return 1;
}

int replaceReply(const char *kind, const char *path, const std::vector<Attachment> &attachments,
                 long oldOffset, std::int32_t oldLength) {
  std::string message;
  if (!queuedMessage(kind, path, attachments, message))
    return 0;
  const std::string working = workingPath(kind);
  const std::string temp = tempPath(kind);
  if (working.empty() || temp.empty())
    return 0;
  // Under the lock the rewrite of the reply list takes (mail/deliver.h).
  FolderLock lock(working);
  if (!lock.held())
    return 0;
  FileCloser in{std::fopen(working.c_str(), "rb")};
  if (!in.f)
    return 0;
  // The old version must be one of the file's whole messages; a message cut
  // short at the end is left out, as an append cuts it off.
  const long size = openFileSize(in.f);
  int cutShort = 0;
  const long whole = wholeMessagesEnd(in.f, size, 1, cutShort);
  const long end = cutShort ? whole : size;
  bool found = false;
  MessageWalk walk(in.f, whole);
  while (!found && walk.next())
    found = walk.offset() == oldOffset && walk.length() == oldLength;
  if (!found)
    return 0;
  const long oldEnd = oldOffset + 4 + oldLength;
  const long start = end - (oldEnd - oldOffset);
  std::FILE *out = openReplacement(temp.c_str(), "w+b", working.c_str());
  if (!out)
    return 0;
  int ok = std::fseek(in.f, 0, SEEK_SET) == 0 && copyBytes(in.f, out, oldOffset) &&
           std::fseek(in.f, oldEnd, SEEK_SET) == 0 && copyBytes(in.f, out, end - oldEnd) &&
           std::ftell(out) == start &&
           writeLength(out, static_cast<std::int32_t>(message.size())) &&
           fileio::write(out, message.data(), message.size()) && fileio::sync(out);
  // The one step that takes the old version out and puts the new one in.
  ok = ok && fileio::rename(temp.c_str(), working.c_str());
  if (ok)
    copyToSent(kind, out, start, static_cast<long>(message.size()));
  std::fclose(out); // synced before the rename
  if (!ok)
    std::remove(temp.c_str());
  return ok;
}

int openReplyFile(const char *kind) {
  std::string packed = packedPath(kind);
  if (!exists(packed))
    return 1;
  std::string working = workingPath(kind);
  std::string temp = tempPath(kind);
  int merge = working.empty() ? 0 : mergeInFront({packed}, working, temp);
  if (merge == 0)
    return 0;
  if (merge == 1 && !fileio::rename(temp.c_str(), working.c_str())) {
    std::remove(temp.c_str());
    return 0;
  }
  removeFile(packed);
  return 1;
}

void openReplies() {
  if (!user.replyDir)
    return;
  if (!isDirectory(user.replyDir))
    mkdir(user.replyDir, USER_DIR_MODE);
  for (const char *kind : KINDS)
    openReplyFile(kind);
  if (exists(filePath(user.replyDir, REPLIES)))
    return;
  if (unpackTried || !user.replyFile || !exists(user.replyFile))
    return;
  unpackTried = true;
  if (!unpackPacket())
    packError("unpack failed: %s");
}

int closeReplyFile(const char *kind) {
  std::string working = workingPath(kind);
  long size = fileSize(working);
  if (size < 0)
    return 0;
  if (size < 4) {
    removeFile(working);
    return 0;
  }
  std::string packed = packedPath(kind);
  if (packed.empty() || exists(packed))
    return -1;
  std::string temp = tempPath(packedName(kind).c_str());
  if (!writeReversed(temp, working, 0))
    return -1;
  if (!fileio::rename(temp.c_str(), packed.c_str())) {
    std::remove(temp.c_str());
    return -1;
  }
  removeFile(working);
  return 1;
}

void closeReplies() {
  if (!user.replyDir || !user.replyFile || !isDirectory(user.replyDir))
    return;
  const std::string replies = filePath(user.replyDir, REPLIES);
  if (exists(replies) || holdsMessages("mail") || holdsMessages("news") ||
      exists(packedPath("mail")) || exists(packedPath("news")))
    openReplies();

  const bool unpacked = exists(replies);
  bool queued = false;
  for (const char *kind : KINDS) {
    if (holdsMessages(kind))
      queued = true;
    else
      removeFile(workingPath(kind)); // an empty working file
  }
  if (!unpacked && exists(user.replyFile)) {
    // PENDING: packing now would replace the packet's replies.
    if (queued)
      packError("pack failed: %s");
    return;
  }
  for (const char *kind : KINDS) {
    if (exists(packedPath(kind))) {
      // A packed file that could not be turned back: keep everything.
      packError("pack failed: %s");
      return;
    }
  }
  if (!queued) {
    // Every message of the unpacked packet was deleted: the packet goes
    // too, so that the next run does not queue them again.
    if (unpacked && removeFile(user.replyFile))
      removeFile(replies);
    return;
  }

  if (!writeWholeFile(replies, REPLIES, repliesText())) {
    packError("pack failed: %s");
    return;
  }
  for (const char *kind : KINDS) {
    if (closeReplyFile(kind) < 0) {
      packError("pack failed: %s");
      return;
    }
  }
  // Leftovers of an interrupted run are of no use any more.
  for (const char *name : {"mail", "news", "MAIL.MSG", "NEWS.MSG", REPLIES})
    removeFile(tempPath(name));

  if (!packReplies()) {
    packError("pack failed: %s");
    return;
  }
  // The pack command had copies; the files themselves go now. REPLIES goes
  // first. A run that stops after it finds the packed files
  // without REPLIES, turns them back into working files, and its unpack of
  // the new packet finds them there already (see mergeInFront). A REPLIES
  // left behind the packed files would tell it that the packet's messages
  // are in the working files, which are empty: it would take the packet for
  // one whose replies were all deleted, and remove it.
  removeFile(replies);
  for (const char *kind : KINDS)
    removeFile(packedPath(kind));
}

ReplyState replyState() {
  const bool r = exists(filePath(user.replyDir, REPLIES));
  const bool m = exists(packedPath("mail")) || exists(packedPath("news"));
  const bool w = holdsMessages("mail") || holdsMessages("news");
  if (m)
    return r ? REPLY_CLOSING : REPLY_BROKEN;
  if (r)
    return REPLY_OPEN;
  if (!w)
    return REPLY_CLEAN;
  return user.replyFile && exists(user.replyFile) ? REPLY_PENDING : REPLY_OPEN;
}

void resetReplyRun() { unpackTried = false; }
