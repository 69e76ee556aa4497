// Start-up and main flow of the pelk program.
#pragma once

// The whole run: options, database, configuration, one top-level screen,
// shut-down saves. Returns the exit status.
int pelkMain(int argc, char **argv);
