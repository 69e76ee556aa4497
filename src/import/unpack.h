// Running the unpack command of a packet.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] (found along PATH) with the given words, its standard output
// sent to the null device, and waits. Returns its exit status, or -1 when
// it could not be started or was killed.
int runQuietly(const std::vector<std::string> &argv);
