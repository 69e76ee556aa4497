// The help screens: the news help "pelk.hlp" and the mail help "mail.hlp",
// both in the news database directory, shown full-screen in the text file
// viewer. A help file that cannot be opened makes them do nothing.
#pragma once

// Shows file (a name inside dir) in a viewer framed along the screen's
// edges until Esc. Returns 1 when the file was shown, 0 when it could not be
// opened (nothing is drawn then).
int showHelpFile(const char *dir, const char *file);

void showHelp();
void showMailHelp();
