#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry of the settings list: its place, its start-up value as the list
// gives it, and whether a reset puts it back.
struct listed_setting {
  const char *name;
  unsigned char *place;
  size_t size;
  const unsigned char *start_up;
  bool reset;
};

constexpr bool reset_when_reset = true, reset_when_keep = false;
#define LISTED_SETTING(type, name, start, when, offset, width, kind)           \
  listed_setting{#name, reinterpret_cast<unsigned char *>(&name), sizeof name, \
                 [] {                                                          \
                   static const std::type_identity_t<type> value = start;      \
                   return reinterpret_cast<const unsigned char *>(&value);     \
                 }(),                                                          \
                 reset_when_##when},
const std::vector<listed_setting> listed_settings = {VORPEX_SETTINGS(LISTED_SETTING)};
#undef LISTED_SETTING

// Every byte of every setting changed, then one reset: the reset ones are
// back at their start-up value, the kept ones keep the change.
TEST(ResetSettings, PutsEverySettingMarkedResetBackAndLeavesTheOthers) {
  reset_settings();
  std::vector<std::vector<unsigned char>> before, changed;
  for (const listed_setting &s : listed_settings) {
    if (s.reset) {
      EXPECT_EQ(memcmp(s.place, s.start_up, s.size), 0) << s.name;
    }
    before.emplace_back(s.place, s.place + s.size);
    for (size_t i = 0; i < s.size; i++) s.place[i] = static_cast<unsigned char>(~s.start_up[i]);
    changed.emplace_back(s.place, s.place + s.size);
  }
  reset_settings();
  for (size_t n = 0; n < listed_settings.size(); n++) {
    const listed_setting &s = listed_settings[n];
    const unsigned char *expected = s.reset ? s.start_up : changed[n].data();
    EXPECT_EQ(memcmp(s.place, expected, s.size), 0) << s.name << (s.reset ? " reset" : " kept");
    memcpy(s.place, before[n].data(), s.size);
  }
}

// Only the start-up clock, which a client takes from its master, outlives a
// reset: a setting marked keep by mistake shows here.
TEST(ResetSettings, KeepsOnlyTheStartUpClock) {
  std::vector<std::string> kept;
  for (const listed_setting &s : listed_settings)
    if (!s.reset) kept.push_back(s.name);
  EXPECT_EQ(kept, std::vector<std::string>{"base_time"});
}

// A cluster client resets its settings before it takes its master's: the
// runtime state (the command line, the banner, the work buffers) stays.
TEST(ResetSettings, LeavesRuntimeStateAlone) {
  char work[16];
  buffer = work;
  snprintf(command_line, sizeof command_line, "vorpex -s 64");
  splash_line = 3;
  reset_settings();
  EXPECT_EQ(buffer, work);
  EXPECT_STREQ(command_line, "vorpex -s 64");
  EXPECT_EQ(splash_line, 3);
  buffer = nullptr;
  command_line[0] = '\0';
  splash_line = 0;
}

}  // namespace
