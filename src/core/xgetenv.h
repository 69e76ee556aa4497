// Mandatory environment variables.
#pragma once

// The value of the environment variable name, or null after writing "Must
// set environment variable NAME" on the error output when it is not set.
const char *checkedGetenv(const char *name);

// The value of the environment variable name. When it is not set, writes
// "Must set environment variable NAME" on the error output and ends the
// program with exit status 1.
const char *xgetenv(const char *name);
