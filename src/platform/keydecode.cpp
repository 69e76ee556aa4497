// Key decoding: characters to key codes, and Esc versus Alt+letter.
#include "platform/keydecode.h"

#include "platform/keys.h"

int keyCodeOfChar(char32_t c) {
  switch (c) {
    case '\r':
    case '\n':
      return KB_ENTER;
    case 8:
    case 127:
      return KB_BACKSPACE;
    default:
      break;
  }
  // 0 would read as the prefix of an extended key.
  if (c == 0) return -1;
  if (c < 0x80) return static_cast<int>(c);
  // 0x80 to 0x9F are control characters without a key; the upper limit keeps the sum inside the
  // range that keyCharacter can turn back.
  if (c < 0xA0 || c > 0x10FFFF) return -1;
  return characterKey(c);
}

void KeyDecoder::feedChar(char32_t c, long nowMs) {
  queue_.push_back(Input{true, static_cast<int>(c), nowMs});
}

void KeyDecoder::feedKey(int code, long nowMs) {
  queue_.push_back(Input{false, code, nowMs});
}

int KeyDecoder::next(long nowMs) {
  while (!queue_.empty()) {
    Input in = queue_.front();
    if (!in.isChar) {
      queue_.pop_front();
      return in.value;
    }
    if (in.value != KB_ESC) {
      queue_.pop_front();
      int code = keyCodeOfChar(static_cast<char32_t>(in.value));
      if (code >= 0) return code;
      continue;  // nothing the program could read: dropped
    }
    if (queue_.size() >= 2) {
      const Input &after = queue_[1];
      // Only a typed character can make Alt. A key from feedKey after the Esc counts as 0, which
      // no Alt code equals.
      int alt = after.isChar ? altKeyCode(after.value) : 0;
      // The Esc leaves the queue in both cases, but the input after it only when it made Alt.
      // Otherwise it stays for the next call: Esc then Up gives KB_ESC, then KB_UP.
      queue_.pop_front();
      if (alt) {
        queue_.pop_front();
        return alt;
      }
      return KB_ESC;
    }
    // With a delay of 25, an Esc fed at 100 is held up to 124 and released at 125.
    if (nowMs - in.time >= escDelayMs_) {
      queue_.pop_front();
      return KB_ESC;
    }
    return -1;
  }
  return -1;
}

int KeyDecoder::waitMs(long nowMs) const {
  if (queue_.empty()) return -1;
  const Input &in = queue_.front();
  // A second input settles a leading Esc either way, so only an Esc alone in the queue has to
  // wait.
  if (queue_.size() >= 2 || !in.isChar || in.value != KB_ESC) return 0;
  long left = escDelayMs_ - (nowMs - in.time);
  return left > 0 ? static_cast<int>(left) : 0;
}
