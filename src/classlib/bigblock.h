// Blocks for the large tables of a big group: a map's index, an arena's
// later blocks. From 2 MB up they are aligned to 2 MB and the kernel is asked
// to back them with huge pages where it can: such tables are probed at
// random, and with 4 KB pages nearly every probe of a table of megabytes also
// misses the processor's cache of address translations.
#pragma once

#include <cstddef>

// Like operator new (the installed new handler runs when memory is short).
void *allocateBlock(std::size_t bytes);
// `bytes` must be what the block was allocated with.
void freeBlock(void *block, std::size_t bytes);
