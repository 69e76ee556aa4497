// The program's name and version.
#include "core/version.h"

const char pelkVersion[] = "Pelk version 0.58";
