// Key decoding with a made-up clock.
#include "platform/keydecode.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/keys.h"

namespace {

// An input step: a character, a key the terminal decoded, or a time check
// that expects the given keys to be ready at that moment.
struct Step {
  // Char goes to feedChar, Key to feedKey, and Expect feeds nothing but compares what is ready.
  enum Kind { Char, Key, Expect } kind;
  // Milliseconds on the made-up clock, passed to the decoder with the step, so no test has to
  // wait.
  long time;
  int value;                 // Char, Key
  std::vector<int> expected;  // Expect: keys ready now (then -1)
};

Step ch(long t, int c) { return {Step::Char, t, c, {}}; }
Step key(long t, int k) { return {Step::Key, t, k, {}}; }
Step expect(long t, std::vector<int> keys) { return {Step::Expect, t, 0, keys}; }

}  // namespace

// An Esc may begin an Alt key, so it is held for 25 ms: fed at 0, it is absent at 24 and there at
// 25. A second Esc at 1 releases the first at once and is then held itself, until 26. A letter or
// digit within the delay turns the Esc into Alt, while other input lets it out first as a key of
// its own.
TEST(KeyDecoder, Sequences) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"plain letter", {ch(0, 'x'), expect(0, {'x'})}},
      {"lone Esc waits, then is Esc",
       {ch(0, 27), expect(10, {}), expect(24, {}), expect(25, {KB_ESC})}},
      {"Esc and a letter is Alt", {ch(0, 27), ch(3, 'f'), expect(3, {KB_ALT_F})}},
      {"Alt takes upper case too", {ch(0, 27), ch(1, 'K'), expect(1, {KB_ALT_K})}},
      {"Alt with a digit", {ch(0, 27), ch(1, '3'), expect(1, {KB_ALT_1 + 2})}},
      {"letter after the delay is no Alt",
       {ch(0, 27), expect(30, {KB_ESC}), ch(31, 'f'), expect(31, {'f'})}},
      {"Esc Esc", {ch(0, 27), ch(1, 27), expect(1, {KB_ESC}), expect(26, {KB_ESC})}},
      {"Esc then a decoded key",
       {ch(0, 27), key(1, KB_UP), expect(1, {KB_ESC, KB_UP})}},
      {"Esc then a non-letter", {ch(0, 27), ch(1, '['), expect(1, {KB_ESC, '['})}},
      {"Enter and Backspace",
       {ch(0, '\n'), ch(0, '\r'), ch(0, 127), ch(0, 8),
        expect(0, {KB_ENTER, KB_ENTER, KB_BACKSPACE, KB_BACKSPACE})}},
      {"characters past ASCII as their keys",
       {ch(0, 0xE9), ch(0, 0x20AC), ch(0, 0x4E2D), ch(0, 0xD3),
        expect(0, {KB_CHARACTER + 0xE9, KB_CHARACTER + 0x20AC, KB_CHARACTER + 0x4E2D,
                   KB_CHARACTER + 0xD3})}},
      {"NUL and the control characters past ASCII are dropped",
       {ch(0, 0), ch(0, 0x85), ch(0, 'y'), expect(0, {'y'})}},
      {"control characters pass", {ch(0, 12), expect(0, {12})}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, so no held Esc is left from the one before.
    KeyDecoder d(25);
    for (const Step &s : c.steps) {
      if (s.kind == Step::Char) d.feedChar(static_cast<char32_t>(s.value), s.time);
      if (s.kind == Step::Key) d.feedKey(s.value, s.time);
      if (s.kind != Step::Expect) continue;
      SCOPED_TRACE(s.time);
      std::vector<int> got;
      // Takes keys until next gives a negative value, so a key too many fails the check as surely
      // as a missing one.
      for (int k; (k = d.next(s.time)) >= 0;) got.push_back(k);
      EXPECT_EQ(got, s.expected);
    }
  }
}

// The Esc fed at 100 is due at 125: 15 ms are left at 110 and none at 130. Asking does not release
// it, so the letter at 105 still makes Alt-A. A ready key gives 0, and -1 means there is nothing
// to wait for.
TEST(KeyDecoder, WaitTellsHowLongAnEscIsHeld) {
  KeyDecoder d(25);
  EXPECT_EQ(d.waitMs(0), -1);
  d.feedChar(27, 100);
  EXPECT_EQ(d.waitMs(110), 15);
  EXPECT_EQ(d.waitMs(130), 0);
  d.feedChar('a', 105);
  EXPECT_EQ(d.waitMs(106), 0);
  EXPECT_EQ(d.next(106), KB_ALT_A);
  EXPECT_EQ(d.waitMs(106), -1);
}

// The digits run from 376 for 1, with 0 last at 376 + 9 = 385. A character with no Alt key gives
// 0.
TEST(AltKeyCode, LettersAndDigits) {
  struct Case {
    int c, code;
  } cases[] = {{'w', 273}, {'e', 274}, {'r', 275}, {'u', 278}, {'o', 280},
               {'p', 281}, {'a', 286}, {'s', 287}, {'f', 289}, {'k', 293},
               {'c', 302}, {'n', 305}, {'m', 306}, {'1', 376}, {'0', 385},
               {'-', 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(altKeyCode(c.c), c.code);
  }
}
