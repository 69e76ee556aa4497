// The ready-made yes/no question.
#pragma once

// Asks question in a centred form with a yes/no field that starts on "No ".
// Returns 1 for Y, or for Enter on "Yes"; 0 for N, Enter on "No " and Esc.
int askYesNo(const char *question);
