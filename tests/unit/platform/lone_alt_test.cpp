#include "platform/lone_alt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Steps: 'A' Alt down, 'a' Alt up, 'K' another key down, 'k' its release,
// 'b' a mouse button, 'f' the focus moved. The releases of Alt that count
// as a lone Alt, as a string of '1' and '0'.
std::string LoneAlts(const std::string& steps) {
  ui::LoneAlt alt;
  std::string told;
  for (const char c : steps) {
    switch (c) {
      case 'A': alt.Pressed(true); break;
      case 'K': alt.Pressed(false); break;
      case 'a': told += alt.Released(true) ? '1' : '0'; break;
      case 'k': EXPECT_FALSE(alt.Released(false)); break;
      case 'b':
      case 'f': alt.Interrupted(); break;
    }
  }
  return told;
}

TEST(LoneAlt, OnlyAltPressedAndReleasedWithNothingBetweenCounts) {
  struct Case {
    const char* steps;
    const char* expected;
  } cases[] = {
      {"Aa", "1"},
      {"AAAa", "1"},   // held: the repeats are still Alt
      {"AKka", "0"},   // Alt+key, a shortcut
      {"AKak", "0"},   // the same, Alt let go first
      {"KAka", "1"},   // a key let go after Alt went down is no shortcut
      {"Aba", "0"},    // Alt with a click
      {"Afa", "0"},    // the window manager took a shortcut
      {"a", "0"},      // a release without its press (it went down elsewhere)
      {"Aaa", "10"},   // once per press
      {"AKkaAa", "01"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoneAlts(c.steps), c.expected) << c.steps;
}

}  // namespace
