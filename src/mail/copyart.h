// Where a record's text lives, and copying it into folders and files:
// openArticleFile, appendFolder, saveToFolder and the saveToFile operations.
#pragma once

#include <cstdio>

class Article;

// The user's mail, news and reply directories ("" while not known).
const char *mailDirectory();
const char *newsDirectory();
const char *replyDirectory();

// Opens the file that holds the record's text (the day file while a news
// group is open, else curFolder's file) and positions it at the text, whose
// length goes to length. On failure "%s: not found", "%s: seek error" or
// "%s: read error" with the path is shown and null returned; a length that
// is 0, negative or runs past the end of the file is a read error.
std::FILE *openArticleFile(const Article &record, long &length);

// Appends the message of length bytes at in's position to the mail folder
// name, creating the folder when absent, with the status letter (0 leaves
// the X-Status header alone). A name that is not a plain file name, or a
// folder that can be neither opened nor created, gives "Cannot create %s" on
// the error output. A copy that fails part-way is cut off again, so the
// folder keeps exactly its earlier messages; a last message cut short by
// the end of the file (an append the program was stopped in) is cut off
// before the copy, with "%s: removed a message cut short at its end" on
// the error output. 1 on success.
int appendFolder(const char *name, std::FILE *in, long length, char status);

// Copies the record's message into the mail folder name with the record's
// status. 1 on success, with "Saved to PATH" on the status line.
int saveToFolder(const char *name, const Article &record);

// Asks for a file name ("Save to: " with the header, "Write to: " without)
// and appends curArticle's text to that file. 1 when saved, 0 when cancelled
// or failed.
int saveToFile(int withHeader);

// Appends the record's text to the file name: "~/" at its start stands for
// the home directory; name itself when it starts with "/" or a backslash or
// has ":" as its second character, else name in the user's news directory
// (saveFilePath). "Cannot write file %s" when the file cannot be opened or
// written; a failed save leaves the file as it was. 1 on success, with
// "Saved to PATH" on the status line.
int saveToFile(const char *name, const Article &record, int withHeader);

// Copies the record's text to out, with or without its header; 0 when the
// record cannot be opened (the error is shown there) or the copy fails.
int saveToFile(std::FILE *out, const Article &record, int withHeader);
