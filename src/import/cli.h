// pelk-import's command line: options, settings, and the run over the
// packets named.
#pragma once

// The whole program but for its guard against running out of memory (see
// runMain); its exit status.
int pelkImportMain(int argc, char **argv);
