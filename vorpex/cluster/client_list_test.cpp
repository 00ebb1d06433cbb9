#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cluster/cluster.h"

namespace {

TEST(ClientList, LinesAndTheirFields) {
  const struct {
    const char *line;
    client_line kind;
    const char *name, *workdir, *path, *file;
  } cases[] = {
      {"node1 /w1 /bin/vorpex", client_line::entry, "node1", "/w1", "/bin/vorpex", ""},
      {"  node1\t/w1   /bin/vorpex  f1 extra more", client_line::entry_with_file, "node1", "/w1",
       "/bin/vorpex", "f1"},
      {"#node1 /w1 /bin/vorpex", client_line::comment, "", "", "", ""},
      {"", client_line::comment, "", "", "", ""},
      {"   \t ", client_line::comment, "", "", "", ""},
      {"node1 /w1", client_line::too_few_fields, "node1", "/w1", "", ""},
      {"node1", client_line::too_few_fields, "node1", "", "", ""},
  };
  for (const auto &c : cases) {
    client_ident entry{};
    EXPECT_EQ(scan_client_line(c.line, &entry), c.kind) << c.line;
    EXPECT_STREQ(entry.client_name, c.name) << c.line;
    EXPECT_STREQ(entry.workdir, c.workdir) << c.line;
    EXPECT_STREQ(entry.execute_path, c.path) << c.line;
    EXPECT_STREQ(entry.file_name, c.file) << c.line;
  }
  client_ident entry{};
  std::string long_name(CLIENT_HOST_SIZE, 'h');
  EXPECT_EQ(scan_client_line((long_name + " /w /p").c_str(), &entry), client_line::field_too_long);
  long_name.pop_back();
  EXPECT_EQ(scan_client_line((long_name + " /w /p").c_str(), &entry), client_line::entry);
}

TEST(ClientList, CommandLineCarriesThePortOnlyWhenItIsNotTheFirst) {
  client_ident entry{};
  snprintf(entry.execute_path, sizeof entry.execute_path, "/opt/bin/vorpex");
  char line[512];
  ASSERT_TRUE(client_command_line(entry, "master", MASTER_LISTEN_PORT, line, sizeof line));
  EXPECT_STREQ(line, "/opt/bin/vorpex -+s -t 1 -r 4 -s 4 -+c master");
  ASSERT_TRUE(client_command_line(entry, "master", 20001, line, sizeof line));
  EXPECT_STREQ(line, "/opt/bin/vorpex -+s -t 1 -r 4 -s 4 -+c master:20001");
  EXPECT_FALSE(client_command_line(entry, "master", 20001, line, 20));
}

TEST(ClientList, RemoteShellFromTheEnvironment) {
  char shell[REMOTE_SHELL_SIZE];
  unsetenv("RSH");
  ASSERT_TRUE(find_remote_shell(shell, sizeof shell));
  EXPECT_STREQ(shell, "rsh");
  setenv("RSH", "ssh", 1);
  ASSERT_TRUE(find_remote_shell(shell, sizeof shell));
  EXPECT_STREQ(shell, "ssh");
  setenv("RSH", std::string(REMOTE_SHELL_SIZE, 's').c_str(), 1);
  EXPECT_FALSE(find_remote_shell(shell, sizeof shell));
  unsetenv("RSH");
}

TEST(ClientList, RemoteShellWordsSplitAtBlanksAndTabsOnly) {
  const std::string seventeen = "w w w w w w w w w w w w w w w w w";
  const struct {
    const char *rsh;  // nullptr: unset
    std::vector<std::string> words;
    bool refused;
  } cases[] = {
      {nullptr, {"rsh"}, false},
      {"/usr/bin/ssh", {"/usr/bin/ssh"}, false},
      {"ssh -F cfg -o BatchMode=yes", {"ssh", "-F", "cfg", "-o", "BatchMode=yes"}, false},
      {"\t ssh\t\t-p  22 ", {"ssh", "-p", "22"}, false},
      // No quoting: quotes and backslashes are parts of words.
      {"ssh -o 'A B'", {"ssh", "-o", "'A", "B'"}, false},
      {"ssh a\\ b", {"ssh", "a\\", "b"}, false},
      {seventeen.c_str() + 2, std::vector<std::string>(16, "w"), false},
      {seventeen.c_str(), {}, true},
      {"", {}, true},
      {" \t ", {}, true},
  };
  for (const auto &c : cases) {
    if (c.rsh == nullptr)
      unsetenv("RSH");
    else
      setenv("RSH", c.rsh, 1);
    remote_shell_words shell;
    const char *refused = find_remote_shell_words(&shell);
    EXPECT_EQ(refused != nullptr, c.refused) << (c.rsh ? c.rsh : "(unset)");
    if (refused != nullptr) continue;
    EXPECT_EQ(std::vector<std::string>(shell.word, shell.word + shell.count), c.words)
        << (c.rsh ? c.rsh : "(unset)");
  }
  unsetenv("RSH");
}

}  // namespace
