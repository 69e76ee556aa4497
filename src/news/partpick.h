// The pager's part list ("V"): the parts of the shown message in a pick box,
// one line each (number, type, name, size).
#pragma once

#include <string>

class ArticleBox;
struct MessagePart;

// Lists the parts of the message the pager shows. Enter on a text part shows
// that part in the pager, from its first row, and ends the list; Enter on
// any other part says so. "s" saves the selected part's decoded bytes to a
// file (the name asked for, offered from the part's filename made safe).
// Esc shows the whole message again. A message without parts (one paged
// straight from its file) gets "No parts to list".
void showParts(ArticleBox &pager);

// The list line of a part: number, type, name and size in columns.
std::string partListLine(const MessagePart &part);

// Writes the decoded part to path (a temporary file in its directory, then
// renamed over it); a file already there is replaced only when the user
// says so. 1 when saved; failures are shown.
int savePartAs(ArticleBox &pager, const MessagePart &part, const char *path);
