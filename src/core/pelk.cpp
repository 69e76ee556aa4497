// Start-up and main flow of the pelk program.
#include "core/pelk.h"

int pelkMain(int, char **) { return 0; }
