// Text from outside (packet and article contents, other programs' output)
// made harmless for a terminal before it reaches the error output: a name
// holding "ESC ] 0 ;" must not retitle the window, write the clipboard or
// clear the screen.
#pragma once

#include <string>
#include <string_view>

// The text with every control character shown as "\x" and two lower-case
// hex digits ("\x1b"): the bytes 0 to 31 and 127, the C1 controls U+0080 to
// U+009F written in UTF-8 (as their two bytes), and every byte that is not
// part of a valid UTF-8 sequence (which an 8-bit terminal could take for a
// C1 control). Printable ASCII and other valid UTF-8 pass unchanged.
// keepLineFeeds: line feeds pass too (for text made of whole lines).
std::string escapeControls(std::string_view text, bool keepLineFeeds = false);
