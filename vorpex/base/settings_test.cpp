#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// One setting or a few of each group of settings.h, changed as an option or
// start-up would change them, then reset.
struct group_case {
  const char *group;
  void (*change)();
  bool (*at_start_up)();
};

TEST(ResetSettings, PutsASettingOfEveryGroupBackToItsStartUpValue) {
  const group_case cases[] = {
      {"sizes", [] { kilobytes64 = 1, reclen = 65536, multiplier = 4, page_size = 1 << 16; },
       [] {
         return kilobytes64 == DEFAULT_FILE_KB && reclen == 0 && multiplier == 2 &&
                page_size == 4096;
       }},
      {"lists", [] { s_range[0] = 64, s_count = 1, t_range[99] = 3, include_test[2] = 1; },
       [] { return s_range[0] == 0 && s_count == 0 && t_range[99] == 0 && include_test[2] == 0; }},
      {"patterns", [] { verify = 0, sverify = 2, pattern = 0xa5a5a5a5, dedup = 44; },
       [] { return verify == 1 && sverify == 1 && pattern == 0 && dedup == 0; }},
      {"names",
       [] {
         snprintf(default_filename, sizeof default_filename, "other.tmp");
         snprintf(dummyfile[255], sizeof dummyfile[255], "stream.255");
         filearray[3] = tfile;
       },
       [] {
         return strcmp(default_filename, "vorpex.tmp") == 0 && dummyfile[255][0] == '\0' &&
                filearray[3] == nullptr;
       }},
      {"modes", [] { auto_mode = 1, silent = 1, Uflag = 1, no_unlink = 1; },
       [] { return auto_mode == 0 && silent == 0 && Uflag == 0 && no_unlink == 0; }},
      {"file access", [] { fetchon = 0, purge = 1, read_sync = 1, compute_time = 0.5f; },
       [] { return fetchon == 1 && purge == 0 && read_sync == 0 && compute_time == 0; }},
      {"throughput", [] { num_child = 8, maxt = 8, use_thread = 1, delay_start = 10; },
       [] { return num_child == 1 && maxt == 0 && use_thread == 0 && delay_start == 0; }},
      {"telemetry", [] { w_traj_flag = 1, r_traj_flag = 1; },
       [] { return w_traj_flag == 0 && r_traj_flag == 0; }},
      {"cluster", [] { distributed = 1, client_vorpex = 1, delay = 77; },
       [] { return distributed == 0 && client_vorpex == 0 && delay == 0; }},
  };
  for (const group_case &c : cases) {
    c.change();
    EXPECT_FALSE(c.at_start_up()) << c.group;
    reset_settings();
    EXPECT_TRUE(c.at_start_up()) << c.group;
  }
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
