// The program's key codes: the character code of an ordinary key, 256 plus
// the PC scan code for function, cursor and Alt keys, and KB_CHARACTER plus
// the code point for a character past ASCII.
#pragma once

enum KeyCode {
  KB_BACKSPACE = 8,
  KB_CTRL_L = 12,
  KB_TAB = 9,
  KB_ENTER = 13,
  KB_ESC = 27,
  KB_SPACE = 32,
  KB_SHIFT_TAB = 256 + 15,
  KB_ALT_Q = 256 + 16,
  KB_ALT_W = 256 + 17,
  KB_ALT_E = 256 + 18,
  KB_ALT_R = 256 + 19,
  KB_ALT_T = 256 + 20,
  KB_ALT_Y = 256 + 21,
  KB_ALT_U = 256 + 22,
  KB_ALT_I = 256 + 23,
  KB_ALT_O = 256 + 24,
  KB_ALT_P = 256 + 25,
  KB_ALT_A = 256 + 30,
  KB_ALT_S = 256 + 31,
  KB_ALT_D = 256 + 32,
  KB_ALT_F = 256 + 33,
  KB_ALT_G = 256 + 34,
  KB_ALT_H = 256 + 35,
  KB_ALT_J = 256 + 36,
  KB_ALT_K = 256 + 37,
  KB_ALT_L = 256 + 38,
  KB_ALT_Z = 256 + 44,
  KB_ALT_X = 256 + 45,
  KB_ALT_C = 256 + 46,
  KB_ALT_V = 256 + 47,
  KB_ALT_B = 256 + 48,
  KB_ALT_N = 256 + 49,
  KB_ALT_M = 256 + 50,
  KB_F1 = 256 + 59,  // F2 to F10 follow: KB_F1 + n - 1
  KB_F10 = 256 + 68,
  KB_HOME = 256 + 71,
  KB_UP = 256 + 72,
  KB_PGUP = 256 + 73,
  KB_LEFT = 256 + 75,
  KB_RIGHT = 256 + 77,
  KB_END = 256 + 79,
  KB_DOWN = 256 + 80,
  KB_PGDN = 256 + 81,
  KB_INS = 256 + 82,
  KB_DEL = 256 + 83,
  KB_CTRL_LEFT = 256 + 115,
  KB_CTRL_RIGHT = 256 + 116,
  KB_CTRL_END = 256 + 117,
  KB_CTRL_PGDN = 256 + 118,
  KB_CTRL_HOME = 256 + 119,
  KB_ALT_1 = 256 + 120,  // Alt+2 to Alt+9, Alt+0 follow
  KB_ALT_0 = 256 + 129,
  KB_F11 = 256 + 133,
  KB_F12 = 256 + 134,
  KB_CTRL_PGUP = 256 + 132,
  KB_CHARACTER = 0x1000000
};

// The key of a typed character past ASCII, and the character of such a key
// (0 for any other key).
inline int characterKey(char32_t c) { return KB_CHARACTER + static_cast<int>(c); }
inline char32_t keyCharacter(int key) {
  return key > KB_CHARACTER && key <= KB_CHARACTER + 0x10FFFF
             ? static_cast<char32_t>(key - KB_CHARACTER)
             : 0;
}

// Alt with a letter or digit, or 0 when the character has no Alt code.
int altKeyCode(int c);
