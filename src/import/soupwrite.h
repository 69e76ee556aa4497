// Writing SOUP message files: the demo packet builder, the tests and the
// benchmark make packets with it.
#pragma once

#include <string>
#include <vector>

// The message file of one area in a layout ('u', 'm', 'M', 'b' or 'B'):
// rnews batch lines, mbox "From " lines with body lines that start "From "
// quoted by '>', Ctrl-A separator lines, or big-endian lengths.
std::string encodeMessages(char format, const std::vector<std::string> &messages);

// Messages in the folder layout: each after its length, least significant
// byte first.
std::string encodeFolder(const std::vector<std::string> &messages);
