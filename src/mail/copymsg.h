// Copying one message of a message file into another, setting the status
// letter of its X-Status header on the way.
#pragma once

#include "mail/msgfile.h"

#include <cstdint>
#include <cstdio>

// Appends the message of length bytes that starts at in's position to out,
// with its length field. status is a letter as held in memory (blank for
// unread, written as U) that is put into the message's first X-Status header,
// or appended as "X-Status: " plus the letter at the end of the header when
// there is none; 0 copies the bytes unchanged. The header is only looked for
// inside the message's own length. Errors go to the error output ("Error
// reading message", "Error writing message") and give 0; 1 on success. On
// failure out may hold part of the message: callers that keep out cut it
// back.
int copyMessage(std::FILE *out, std::FILE *in, long length, char status);
