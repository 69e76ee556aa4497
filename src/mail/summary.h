// The folder summary: a hidden file beside each mail folder, ".NAME.summary",
// holding what a scan of the folder found (each message's place, length,
// status letter and the texts of its record), so that opening a large
// folder, or looking for new mail in it, does not read every header again.
//
// A summary is never trusted over the folder:
//  1. It describes the folder as it was: its size, modification time and a
//     checksum of its first and of its last 4 KB. It is used as it is only
//     when all of them still hold.
//  2. A folder that grew while its first 4 KB and the 4 KB that used to be
//     its last stayed the same (mail was appended) keeps the summary's
//     messages; only the bytes after them are scanned.
//  3. Anything else (a shorter or otherwise changed folder, a summary that
//     cannot be read, is damaged or was made with another character set for
//     undeclared 8-bit headers) means a scan of the whole folder.
//  4. After any scan the summary is written anew, through a temporary file
//     beside it (".NAME.XXXXXX", the pattern of the folders' own copies, so
//     that start-up removes one left behind) and a rename. A summary that
//     cannot be written is no error: the next open scans again.
#pragma once

#include "mail/readmail.h"

#include <cstdint>
#include <string>
#include <vector>

class Article;

// One message as a scan found it.
struct ScannedMessage {
  Article *record;     // its record, with the offset of its length field
  std::int32_t length; // its length field
  StatusSpot spot;     // where its status letter lies in its text
};

// The summary file of the folder at path: ".NAME.summary" beside it.
std::string summaryPath(const std::string &folderPath);

// The messages of the folder file at path, in file order, as a scan that
// starts at the first message and stops at the first message it cannot
// read whole (or one that begins beyond a 32-bit offset) finds them. The
// records belong to the caller. With useSummary the folder's summary is
// used and refreshed as above; without, it is neither read nor written.
// false when the folder cannot be opened.
bool scanMessages(const std::string &path, bool useSummary, std::vector<ScannedMessage> &out);

// The counts below from the summary's header alone: false when the folder
// cannot be opened or is not as its summary describes it.
bool summaryCounts(const std::string &path, unsigned long &messages, unsigned long &newOnes);

// The number of messages scanMessages would list in the folder at path, and
// how many of them are new (N): from the summary's header alone when the
// folder is as the summary describes it, else through scanMessages (which
// writes the summary for the next open). false when the folder cannot be
// opened.
bool folderStatusCounts(const std::string &path, unsigned long &messages, unsigned long &newOnes);

// Writes the summary of the folder at path, which holds the messages given
// (in file order, each starting where the one before ended) and nothing the
// scan would list after them; fd is the folder, open. Removes the summary
// instead when the messages do not describe the folder so.
void writeSummary(const std::string &path, int fd, const std::vector<ScannedMessage> &messages);

// Removes the summary of the folder at path (its messages moved).
void removeSummary(const std::string &path);
