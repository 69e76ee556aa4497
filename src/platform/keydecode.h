// Turns what a terminal sends (characters and function keys it already
// recognised) into the program's key codes. Pure: the caller passes the
// time, so the Esc timeout can be tested with a made-up clock.
//
// Alt+letter reaches a program as Esc followed by the letter. An Esc is
// therefore held until the next input arrives or escDelayMs have passed:
// a letter or digit in that time makes Alt with it, anything else (or the
// timeout) makes a lone Esc.
#pragma once

#include <deque>

class KeyDecoder {
 public:
  explicit KeyDecoder(int escDelayMs = 25) : escDelayMs_(escDelayMs) {}

  // A character typed (a Unicode code point) at time nowMs.
  void feedChar(char32_t c, long nowMs);
  // A key the terminal already decoded, as a program key code.
  void feedKey(int code, long nowMs);

  // The next key code that is ready at time nowMs, or -1 when there is none
  // (nothing fed, or an Esc still waiting for what may follow it).
  int next(long nowMs);

  // Milliseconds from nowMs until a held Esc becomes a lone Esc; 0 when a key
  // is ready now; -1 when nothing is pending.
  int waitMs(long nowMs) const;

  void clear() { queue_.clear(); }

 private:
  struct Input {
    bool isChar;
    int value;
    long time;
  };
  std::deque<Input> queue_;
  int escDelayMs_;
};

// The key code of a typed character: its code up to 127, characterKey(c)
// past ASCII; -1 for NUL (the prefix of an extended key) and the control
// characters past ASCII.
int keyCodeOfChar(char32_t c);
