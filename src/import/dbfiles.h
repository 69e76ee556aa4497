// Writing the news database: group index files, article day files, the
// active file, and the lock that keeps two importers apart.
//
// Invariants the importer keeps (Pelk may read at any moment):
//  1. Article texts reach their day file, flushed and synced, before any
//     index record that points at them is renamed into place.
//  2. Index files and "active" are only ever replaced whole, by renaming a
//     finished temporary file over them; a reader sees the old or the new.
//  3. Day files only grow during an import; on failure they are cut back
//     to the size they had before it, which no index record points past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One article as its group's index file holds it. The texts are views:
// whoever makes records keeps their bytes for as long as the records live
// (the importer keeps them in one store for the run, instead of four
// allocations per record).
struct IndexRecord {
  uint32_t number = 0;
  int32_t offset = 0; // of the record's length field in its day file
  uint32_t expires = 0;
  uint8_t crossPosted = 0;
  std::string_view subject;
  std::string_view author;
  std::string_view messageId;
  std::string_view references;
};

// Longest text a subject, author or Message-ID line carries: readers take
// lines of at most 4095 bytes including the line feed, and subject and
// author lines start with a blank.
constexpr size_t MAX_INDEX_TEXT = 4000;

// The bytes of an index file: the two header words, then the records with
// subject and author texts numbered per kind in order of first appearance.
// Texts are cleaned so that no record can throw a reader out of step: a
// line feed becomes a blank, and subject, author and Message-ID lines are
// kept below the readers' 4096-byte line limit.
std::string encodeIndex(uint32_t minArticleNum, uint32_t maxArticleNum,
                        const std::vector<IndexRecord> &records);

// The same bytes made a record at a time, for a file written while the
// records are still coming: bytes() begins with room for the header words,
// filled in by header() once the lowest and highest numbers are known. The
// numbered texts are kept here, so a record's texts need not outlive put().
class IndexEncoder {
public:
  IndexEncoder();
  ~IndexEncoder();
  IndexEncoder(const IndexEncoder &) = delete;
  IndexEncoder &operator=(const IndexEncoder &) = delete;
  void put(const IndexRecord &r);
  // What put() has encoded since the bytes were last taken (cleared).
  std::string &bytes() { return bytes_; }
  const std::string &bytes() const { return bytes_; }
  // The two header words, as they go at the start of the file.
  static std::string header(uint32_t minArticleNum, uint32_t maxArticleNum);

private:
  class TextNumbers;
  std::string bytes_;
  std::unique_ptr<TextNumbers> subjects_, authors_;
};

// A group's new index file written while an import goes on: its records go
// to a temporary file beside the index (name beginning with ".") a batch at
// a time, and the file is renamed over the index only when the run's day
// files are synced (see the invariants above). The steps go in order:
// add() and write() as records come, close() once all are there, then
// sync() and install(). Dropped before install(), the temporary file goes.
// Each step opens and closes the file, so a run over thousands of groups
// holds no descriptor between them.
class IndexFileWriter {
public:
  // mode: the file's permissions (databaseFileMode(), worked out by the
  // caller, since the file may be made on another thread).
  IndexFileWriter(const std::string &path, unsigned mode);
  ~IndexFileWriter();
  IndexFileWriter(const IndexFileWriter &) = delete;
  IndexFileWriter &operator=(const IndexFileWriter &) = delete;

  void add(const IndexRecord &r) { encoder_.put(r); }
  // Bytes added and not yet written.
  size_t pending() const { return encoder_.bytes().size(); }
  // Writes what is pending (making the temporary file first). 0 on error,
  // with error naming what failed.
  int write(std::string &error);
  // Writes the rest and the header words, and starts writing it all out to
  // the disk so that sync() has little left to wait for.
  int close(uint32_t minArticleNum, uint32_t maxArticleNum, std::string &error);
  int sync(std::string &error);
  // Renames the file over the index; the directory is the caller's to sync.
  int install(std::string &error);

private:
  int openTemp(std::string &error);
  // Writes the encoded records at fd's place, and lets their memory go.
  bool writePending(int fd);
  // Closes fd after a write that went as ok says; the result, with error.
  int finishWriting(int fd, bool ok, std::string &error);
  std::string path_, temp_;
  unsigned mode_;
  IndexEncoder encoder_;
  bool installed_ = false;
};

// Replaces the file at path with data: a temporary file in the same
// directory (its name begins with "."), every write, the sync and the close
// checked, then a rename over the old file and a sync of the directory.
// On failure the old file is untouched, the temporary file is removed, and
// error names the operation and the path. Returns 1 on success.
int writeFileAtomically(const std::string &path, const std::string &data, std::string &error);
// Makes the renames in dir durable: one sync after a row of files renamed
// into it.
void syncDirectory(const std::string &dir);
// Removes from dir the temporary files the writers here make
// (".NAME.XXXXXX"), which only a run that was killed leaves: for an
// importer that holds the lock.
void removeTemporaries(const std::string &dir);
// The permissions of new database files: 0666 less the umask. Reading the
// umask sets it for a moment, so this is for the thread that makes files
// while no other one does.
unsigned databaseFileMode();

// Opens a file of the database (flags as for open(2); O_CREAT with mode)
// without following a symbolic link in its last component and without
// waiting on a FIFO or device: anything but a regular file is refused, so
// the database's names cannot lead the importer to write elsewhere. The
// descriptor is close-on-exec and blocking; -1 on failure, with error
// naming what (e.g. "day file") and the path, and errno ENOENT only when
// nothing of that name exists.
int openRegularFile(const std::string &path, int flags, const char *what, std::string &error,
                    unsigned mode = 0666);

// For tests: make the Nth checked write from now on fail (1 = the next one),
// 0 to switch it off. Covers the atomic writes and the day-file appends.
void failWriteAfter(int n);

// Appends article records to the day files of one import run.
class DayFiles {
public:
  explicit DayFiles(const std::string &dir);
  ~DayFiles(); // an uncommitted run is rolled back
  DayFiles(const DayFiles &) = delete;
  DayFiles &operator=(const DayFiles &) = delete;

  // Appends a length field and text to day file `day`; offset receives the
  // position of the length field. 0 on error (see error()); after an error
  // every later append fails too, so the caller may check at the end.
  // Small texts are gathered and written a few hundred kilobytes at a time,
  // by a thread of its own, so that filing goes on while the kernel copies
  // the bytes and starts them on their way to the disk; a write that fails
  // there fails the appends from then on, and commit(). The file is synced
  // once, when it is closed.
  int append(uint32_t day, std::string_view text, int32_t &offset);
  // Flushes, syncs and closes every file written. 0 on error.
  int commit();
  // Cuts every file written back to the size it had before this run and
  // removes files this run created.
  void rollback();
  const std::string &error();
  bool failed();

private:
  struct Day {
    int fd = -1;
    int64_t startSize = 0; // -1: the file did not exist before this run
    int64_t size = 0;      // with what waits in pending
    std::string pending;   // appended, not yet written
  };
  int openDay(uint32_t day, Day *&out);
  int flushDay(uint32_t day, Day &d);
  int closeDay(uint32_t day, Day &d);
  std::string pathOf(uint32_t day) const;
  void fail(const std::string &what);

  class Writer;
  // Waits for every write handed to the writer; its failure becomes error_.
  void drain();

  std::string dir_;
  std::map<uint32_t, Day> days_;
  std::string error_;
  bool committed_ = false;
  std::unique_ptr<Writer> writer_; // made with the first gathered write
};

// An exclusive flock on "import.lock" in the database root, held until the
// object goes. With wait, a busy lock is waited for (after saying so on the
// error output); without, acquire fails at once.
class ImportLock {
public:
  ImportLock() = default;
  ~ImportLock();
  ImportLock(const ImportLock &) = delete;
  ImportLock &operator=(const ImportLock &) = delete;
  int acquire(const std::string &root, bool wait, std::string &error);
  void release();

private:
  int fd_ = -1;
};

// Whether a group name can go into the active file: 1 to 79 printable
// characters, no blanks or control characters.
bool validGroupName(const std::string &name);
// Whether an index name is a plain file name inside the index directory.
bool safeIndexName(const std::string &name);
// An index file name for a new group: the name with anything but letters,
// digits, '.', '_', '+' and '-' turned into '_', no leading '.', at most 79
// characters, and different (ignoring case) from every name in `taken`.
std::string indexNameFor(const std::string &group, const std::vector<std::string> &taken);
// The same with isTaken telling whether a name is taken (ignoring case),
// for callers that keep the names in an index.
std::string indexNameFor(const std::string &group,
                         const std::function<bool(const std::string &)> &isTaken);

// Day number of a time, as day files are named.
inline uint32_t dayOf(uint32_t t) { return t / 86400u; }
