// The status line of a dentra run (DENTRA_PROGRESS): the pass, the operation
// and how much of the tree it has done, composed once a second in the
// ticker thread from what the pass notes between level-1 directories.
#include <atomic>
#include <cstdio>

#include "dentra.h"
#include "platform/status_line.h"

namespace dentra {

namespace {

struct pass_progress {
  std::atomic<bool> shown{false};
  std::atomic<int> force_factor{0};  // X of the running pass; 0 before the first
  std::atomic<int> passes_done{0};
  std::atomic<const char*> operation{nullptr};
  std::atomic<int> level1_done{0};  // level-1 directories the operation has finished
};

pass_progress progress;

size_t compose(char* text, size_t size) {
  const int X = progress.force_factor.load();
  const char* operation = progress.operation.load();
  if (X <= 0 || operation == nullptr) return 0;
  const int passes = upper - lower + 1;
  const int percent = progress.level1_done.load() * 100 / X;
  int length =
      snprintf(text, size, "dentra: pass X=%d (%d/%d), %s, %d%% of the tree", X,
               progress.passes_done.load() + 1, passes > 0 ? passes : 1, operation, percent);
  return platform::status_text_length(length, size);
}

}  // namespace

void start_progress() {
  if (!platform::status_line_wanted("DENTRA_PROGRESS")) return;
  progress.shown.store(true);
  platform::start_status_line(compose);
}

void note_operation(int X, const char* operation) {
  if (!progress.shown.load(std::memory_order_relaxed)) return;
  progress.level1_done.store(0);
  progress.operation.store(operation);
  progress.force_factor.store(X);
}

void note_level1_entered(int i) {
  if (progress.shown.load(std::memory_order_relaxed)) progress.level1_done.store(i);
}

void note_pass_done() {
  if (!progress.shown.load(std::memory_order_relaxed)) return;
  progress.operation.store(nullptr);
  progress.passes_done.fetch_add(1);
}

}  // namespace dentra
