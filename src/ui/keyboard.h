// Reading the keyboard as the program's key codes (see platform/keys.h).
#pragma once

#include "platform/keys.h"

// Called once by the root window's constructor; nothing to do here.
void initKeyboard();
// Waits for a key: its character code, or 256 plus the scan code for a key
// the console reports with a prefix byte of 0 or 224.
int kbread();
// The state of the shift keys: always 0 on this platform.
int kbshift();
