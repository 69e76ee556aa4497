// Small pieces of talking to the user: a message box that waits for a key,
// the "No match found" box, the Esc poll of long loops, and the start-up
// banner.
#pragma once

// A framed box centred on the screen with the message and an " OK " mark;
// returns after any key, with the screen as it was.
void waitMessage(const char *message);

// waitMessage("No match found").
void showNotFound();

// 1 when a key is waiting and it is Esc; a waiting key other than Esc is
// read and thrown away (0). 0 at once when no key is waiting.
int escPressed();

// The start-up screen: the whole screen cleared in the window-text colour,
// the program's name and version at column 45 of row 2 and "Press F1 for
// help" at column 45 of row 5.
void drawBanner();
