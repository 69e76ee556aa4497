// The import run: SOUP packets into the news database and the inbox, then
// expiry. One Importer is one run, holding the database lock throughout.
//
// A run goes: open() (lock, active file), importPacket() for each packet,
// finish(). Article texts go to their day files as they are read, and
// their index records to temporary index files; index files, the active
// file and the inbox are replaced only in finish() and at the end of each
// mail area, each by renaming a finished file into place, and index files
// only after the day files are synced (see dbfiles.h). What the run holds
// in memory stays flat in the packets' size: a window of a message file,
// a bounded part of the index records, and the Message-IDs filed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "import/dbfiles.h"
#include "import/runstore.h"
#include "import/soup.h"

class Article;
class Group;
class WorkerPool;

struct ImportSettings {
  unsigned long expireDays = 14;   // retention of groups the importer adds
  unsigned long maxExpireDays = 0; // their Expires ceiling, 0 = none
  std::string uncompressCmd = "unzip -oq %f -d %d";
  std::string tempDir;                          // where packets are unpacked; empty: TMPDIR or /tmp
  uint64_t maxUnpackedSize = uint64_t(2) << 30; // import-max-size: most a packet may unpack to
  uint32_t now = 0;                    // the clock: import time, and what "past days" means
  bool progress = false;               // progress lines for each area on the error output
  bool waitForLock = true;             // wait for a running importer instead of refusing
  const char *program = "pelk-import"; // names the program in messages
  // The window a news area's message file is read in (it grows for a
  // message that does not fit); tests make it small.
  size_t readWindow = size_t(4) << 20;
  // Threads that parse a window's headers: 0 for one a processor (at most
  // 8); 1 parses on the calling thread alone.
  unsigned parseThreads = 0;
  // The encoded index records held in memory before they are written to
  // their files; tests make it small.
  size_t indexBytesHeld = size_t(1) << 20;
};

struct ImportSummary {
  unsigned long groups = 0;     // groups that received articles
  unsigned long articles = 0;   // articles filed (each once, however many groups)
  unsigned long mail = 0;       // messages delivered to the inbox
  unsigned long duplicates = 0; // articles and messages already there
  unsigned long expired = 0;    // index records removed by expiry
};

class Importer {
public:
  // root: the news database (PELK); mailDir: the folder directory that holds
  // INBOX (empty when there is no home: mail areas then fail).
  Importer(const std::string &root, const std::string &mailDir, const ImportSettings &settings);
  ~Importer();
  Importer(const Importer &) = delete;
  Importer &operator=(const Importer &) = delete;

  // Takes the lock, makes the database directories and reads the active
  // file. 0 on failure, after a message on the error output.
  int open();
  // A .zip file (unpacked with the uncompress command) or a directory that
  // holds AREAS. Every message up to any damage is imported; 0 when the
  // packet was damaged or something could not be imported.
  int importPacket(const std::string &path);
  // Syncs the day files, expires, writes the active file and the changed
  // index files, deletes the day files of past days. 0 on failure.
  int finish();

  const ImportSummary &summary() const { return summary_; }

  // Filing from other sources than packets (pelk-sync), between open() and
  // finish(), with the same checks, duplicates and retention as packets.
  // The article goes to the active group named (made active when new) and
  // to the other active groups its Newsgroups line names; source names it in
  // messages. 1 when filed or already there.
  int fileArticle(const std::string &source, const std::string &group, const std::string &text);
  // Makes group active without writing an index file for it yet. 0 when
  // the name cannot be a group.
  int addGroup(const std::string &group);
  // Whether the database holds an article with this Message-ID.
  bool holdsArticle(const std::string &messageId) const {
    return filed_.find(messageId) != MessageIds::NONE;
  }
  // Delivers count messages, textOf(i) each, into the inbox with status N;
  // those already there are skipped. The inbox is replaced (synced, renamed)
  // before it returns 1; on 0 nothing was delivered.
  int deliverMessages(const std::string &source, size_t count,
                      const std::function<std::string(size_t)> &textOf);

  // Index state of one active group, loaded when first needed.
  struct GroupState;

private:
  class PacketFiles;
  // shownAs names the packet in messages: the user's archive, not the
  // directory it was unpacked into.
  int importDirectory(const std::string &dir, bool unpacked, const std::string &shownAs);
  int refuseReplyPacket(const PacketFiles &files, const std::string &shownAs, bool unpacked);
  int importArea(const PacketFiles &files, bool unpacked, const std::string &areasPath,
                 const SoupArea &area);
  // An article ready to be filed: its text, what filing takes from its
  // header, and its key in filed_ with the key's hash. The header's texts
  // lie side by side in one block (see takeHeader), which the thread that
  // files reads straight through.
  struct ArticleToFile {
    std::string_view text;
    bool parsed = false; // false: the header could not be read
    std::string_view subject, author, references, newsgroups;
    bool hasNewsgroups = false;
    uint32_t expires = 0;
    uint8_t crossPosted = 0;
    std::string_view id; // the Message-ID as the index keeps it, or the synthetic id
    uint32_t idHash = 0;
  };
  // Fills in article, whose text is set, from its parsed header (null when
  // it could not be parsed); the texts are copied into block, the synthetic
  // id of an article without a Message-ID into synthetic.
  static void takeHeader(ArticleToFile &article, const Article *header, std::string &block,
                         std::string &synthetic);
  int fileNews(const std::string &msgPath, const SoupArea &area, GroupState &home,
               const ArticleToFile &article);
  int deliverMail(const std::string &msgPath, const SoupArea &area, size_t count,
                  const std::function<std::string(size_t)> &textOf);
  GroupState *stateOf(Group *g);
  // The group of a news area, made active when it is new; null (after a
  // message unless quiet) when the name cannot be a group or its index
  // cannot be written.
  GroupState *areaGroup(const std::string &areasPath, const SoupArea &area, bool quiet);
  int loadState(GroupState &s);
  int loadMailIds();
  // Applies expiry to the records read from a group's index, once.
  void expireRecords(GroupState &s);
  // Makes the group's new index file, with the records it keeps, unless it
  // has one. 0 on a write error.
  int startIndex(GroupState &s);
  int writeIndexesPastTheBound();
  WorkerPool &workers();
  void expire();
  // The progress line of an area: done of total messages, the bar filled
  // to part of whole (messages, or bytes of a message file read so far).
  void progress(const SoupArea &area, size_t done, size_t total, uint64_t part, uint64_t whole,
                bool last);
  bool addActiveLine(const std::string &line);

  std::string root_, mailDir_, indexDir_, newsDir_, runDir_;
  ImportSettings settings_;
  ImportSummary summary_;
  ImportLock lock_;
  std::unique_ptr<DayFiles> days_;
  std::vector<std::unique_ptr<GroupState>> groups_;
  std::unordered_map<const Group *, GroupState *> stateIndex_; // groups_ by group
  // Index file names in use, in lower case (active groups and the index
  // directory's files), made when the first new group needs a name.
  bool takenLoaded_ = false;
  std::unordered_set<std::string> takenIndexNames_;
  std::string activeText_;            // the active file as read
  size_t activeInsert_ = 0;           // where new lines go: before anything Pelk stops at
  std::string newActiveLines_;        // lines of the groups added in this run
  MessageIds filed_;                  // every Message-ID in the day files
  std::vector<GroupState *> targets_; // fileNews's, kept for its capacity
  class ParsedWindow;
  std::unique_ptr<ParsedWindow> parsed_; // the window of a news area being filed
  std::unique_ptr<WorkerPool> workers_;  // parse headers, close index files
  size_t indexBytes_ = 0;                // encoded index records held in memory
  unsigned indexMode_ = 0644;            // new index files' permissions, from the umask
  TextStore texts_;                      // texts of the records read from the index files
  bool mailIdsLoaded_ = false;
  std::unordered_set<std::string> mailIds_; // the inbox's mail, by mailKey()
  bool failed_ = false;
};

// Reads the importer's own keys, expire-days and max-expire-days, from a
// configuration file (same syntax as Pelk's). 0 when it cannot be opened.
int readImportSettings(const char *path, ImportSettings &settings);
