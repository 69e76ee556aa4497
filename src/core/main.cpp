// Entry point of the pelk program.
#include "core/pelk.h"

int main(int argc, char **argv) { return pelkMain(argc, argv); }
