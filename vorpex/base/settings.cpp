// reset_settings(): every run setting back to the value the process starts with.
#include "base/settings.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// A setting's place and its bytes as the process started.
struct start_up_value {
  void *place;
  std::vector<unsigned char> bytes;
};

template <class T>
start_up_value kept(T &setting) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto *first = reinterpret_cast<const unsigned char *>(&setting);
  return {&setting, std::vector<unsigned char>(first, first + sizeof setting)};
}

// Taken while the program's own globals are initialised, before main (or a
// unit test) changes any setting: the initialisers above stay the one list
// of start-up values.
// One line of names per group of settings.h.
// clang-format off
const std::vector<start_up_value> start_up_values = {
    // Sizes
    kept(kilobytes64), kept(reclen), kept(numrecs64), kept(min_file_size), kept(max_file_size),
    kept(minimum_file_size), kept(maximum_file_size), kept(min_rec_size), kept(max_rec_size),
    kept(orig_min_rec_size), kept(orig_max_rec_size), kept(xover), kept(multiplier),
    kept(cache_size), kept(cache_line_size), kept(stride), kept(page_size), kept(orig_size),
    // Lists filled by repeated options
    kept(s_range), kept(s_count), kept(r_range), kept(r_count), kept(t_range), kept(t_count),
    kept(include_test), kept(include_tflag), kept(include_mask),
    // Data patterns and verification
    kept(verify), kept(sverify), kept(pattern), kept(dedup_mseed), kept(dedup),
    kept(dedup_interior), kept(dedup_compress), kept(diag_v), kept(X_flag), kept(Z_flag),
    // Names
    kept(default_filename), kept(build_name), kept(tfile), kept(filename), kept(dummyfile),
    kept(filearray), kept(mountname), kept(write_traj_filename), kept(read_traj_filename),
    kept(bif_filename), kept(client_filename), kept(controlling_host_name),
    // Mode and output flags
    kept(auto_mode), kept(aflag), kept(RWONLYflag), kept(NOCROSSflag), kept(Rflag),
    kept(bif_flag), kept(silent), kept(OPS_flag), kept(MS_flag), kept(cpuutilflag), kept(sflag),
    kept(rflag), kept(fflag), kept(mfflag), kept(gflag), kept(nflag), kept(yflag), kept(qflag),
    kept(hflag), kept(Eflag), kept(Cflag), kept(Uflag), kept(stride_flag), kept(speed_code),
    kept(noretest), kept(no_unlink), kept(no_write), kept(Q_flag), kept(L_flag),
    // File access options
    kept(fetchon), kept(purge), kept(pflag), kept(multi_buffer), kept(mflag), kept(mbuffer),
    kept(mmapflag), kept(mmapnsflag), kept(mmapasflag), kept(mmapssflag), kept(mmap_mix),
    kept(include_close), kept(include_flush), kept(oflag), kept(odsync), kept(notruncate),
    kept(read_sync), kept(advise_op), kept(advise_flag), kept(file_lock), kept(rlocking),
    kept(share_file), kept(unbuffered), kept(direct_flag), kept(disrupt_flag),
    kept(compute_flag), kept(jflag), kept(compute_time), kept(async_flag), kept(h_flag),
    kept(k_flag), kept(no_copy_flag), kept(depth),
    // Throughput mode
    kept(num_child), kept(mint), kept(maxt), kept(trflag), kept(lflag), kept(uflag),
    kept(use_thread), kept(xflag), kept(aggflag), kept(delay_start), kept(restf), kept(rest_val),
    kept(pct_read), kept(seq_mix), kept(Kplus_flag), kept(Kplus_readers),
    // Telemetry
    kept(w_traj_flag), kept(r_traj_flag),
    // Cluster
    kept(distributed), kept(master_vorpex), kept(client_vorpex), kept(clients_found),
    kept(delay),
};
// clang-format on

}  // namespace

void reset_settings() {
  for (const start_up_value &value : start_up_values)
    memcpy(value.place, value.bytes.data(), value.bytes.size());
}
