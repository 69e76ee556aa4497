// Entry point of the pelk program.
#include "core/pelk.h"
#include "core/startup.h"

int main(int argc, char **argv) { return runMain(pelkMain, argc, argv, "Out of memory\n"); }
