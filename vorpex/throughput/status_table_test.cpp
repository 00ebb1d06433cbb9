#include "throughput/status_table.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/settings.h"
#include "base/stream_host.h"
#include "throughput/throughput.h"

namespace {

struct host_case {
  int distributed, master, client, threads;
  stream_host host;
};

// -T does not make a cluster run's streams threads: they are processes on
// the clients, whatever the master's own options say.
constexpr host_case host_cases[] = {
    {0, 0, 0, 0, stream_host::process},        {0, 0, 0, 1, stream_host::thread},
    {1, 1, 0, 0, stream_host::cluster_master}, {1, 1, 0, 1, stream_host::cluster_master},
    {1, 0, 1, 0, stream_host::cluster_client}, {1, 0, 1, 1, stream_host::cluster_client},
};

class StreamHost : public testing::Test {
 protected:
  void SetUp() override {
    saved_cwd = std::filesystem::current_path();
    char name[] = "/tmp/vorpex-host-XXXXXX";
    directory = mkdtemp(name);
    std::filesystem::current_path(directory);
    trflag = 1;
    num_child = 2;
  }
  void TearDown() override {
    distributed = master_vorpex = client_vorpex = use_thread = trflag = 0;
    num_child = 0;
    decide_stream_host();
    std::filesystem::current_path(saved_cwd);
    std::filesystem::remove_all(directory);
  }
  void choose(const host_case &c) {
    distributed = c.distributed;
    master_vorpex = c.master;
    client_vorpex = c.client;
    use_thread = c.threads;
    decide_stream_host();
  }
  // A fresh table of the host in force; the previous one is given back.
  static void give_back_table(bool was_private) {
    if (haveshm && was_private) free(shmaddr);
    // The segment is whole pages, one more than asked for.
    if (haveshm && !was_private)
      munmap(shmaddr, static_cast<size_t>((SHARED_SEGMENT_BYTES + page_size) & ~(page_size - 1)));
    haveshm = 0;
    shmaddr = child_stat = nullptr;
    stop_flag = nullptr;
  }
  std::filesystem::path saved_cwd, directory;
};

TEST_F(StreamHost, DecidedFromTheFinalSettings) {
  for (const auto &c : host_cases) {
    choose(c);
    EXPECT_EQ(current_stream_host(), c.host) << c.distributed << c.master << c.client << c.threads;
  }
}

// Outside thread mode a forked stream (or a master's listener) raises the
// stop flag and sets its record in its own process: the driver must see both.
TEST_F(StreamHost, TableAndStopFlagAreSharedUnlessTheStreamsAreThreads) {
  bool previous_private = false;
  for (const auto &c : host_cases) {
    choose(c);
    give_back_table(previous_private);
    place_status_table();
    const bool threads = c.host == stream_host::thread;
    previous_private = threads;
    ASSERT_NE(shmaddr, nullptr);
    EXPECT_EQ(stop_flag == &stoptime, threads) << c.distributed << c.master << c.threads;
    EXPECT_FALSE(stop_raised());
    EXPECT_EQ(load_stream_flag(&shmaddr[1]), STREAM_IDLE);
    if (threads) continue;
    pid_t child = fork();
    if (child == 0) {
      raise_stop();
      store_stream_flag(&shmaddr[1], STREAM_READY);
      _exit(0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(stop_raised()) << c.distributed << c.master << c.threads;
    EXPECT_EQ(load_stream_flag(&shmaddr[1]), STREAM_READY);
  }
  give_back_table(previous_private);
}

}  // namespace
