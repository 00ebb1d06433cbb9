// One list of the settings that travel to a client, used both ways.
#include "cluster/settings_order.h"

#include <cstdio>
#include <cstring>

#include "base/settings.h"

namespace {

enum class direction { to_order, from_order };

template <class Field, class Setting>
void carry(direction d, Field &field, Setting &setting) {
  if (d == direction::to_order)
    field = static_cast<Field>(setting);
  else
    setting = static_cast<Setting>(field);
}

template <size_t N>
void carry_text(direction d, char (&field)[WIRE_TEXT_SIZE], char (&setting)[N]) {
  if (d == direction::to_order) {
    // A longer name stays too long for its slot, and the encoder refuses it.
    size_t length = strnlen(setting, WIRE_TEXT_SIZE - 1);
    memcpy(field, setting, length);
    field[length] = '\0';
  } else
    snprintf(setting, N, "%s", field);
}

void carry_all(direction d, client_order &o) {
  carry_text(d, o.write_traj_filename, write_traj_filename);
  carry_text(d, o.read_traj_filename, read_traj_filename);
  carry(d, o.oflag, oflag);
  carry(d, o.mfflag, mfflag);
  carry(d, o.unbuffered, unbuffered);
  carry(d, o.noretest, noretest);
  carry(d, o.notruncate, notruncate);
  carry(d, o.read_sync, read_sync);
  carry(d, o.jflag, jflag);
  carry(d, o.async_flag, async_flag);
  carry(d, o.k_flag, k_flag);
  carry(d, o.h_flag, h_flag);
  carry(d, o.mflag, mflag);
  carry(d, o.pflag, pflag);
  carry(d, o.stride_flag, stride_flag);
  carry(d, o.verify, verify);
  carry(d, o.sverify, sverify);
  carry(d, o.odsync, odsync);
  carry(d, o.diag_v, diag_v);
  carry(d, o.dedup, dedup);
  carry(d, o.dedup_interior, dedup_interior);
  carry(d, o.dedup_compress, dedup_compress);
  carry(d, o.dedup_mseed, dedup_mseed);
  carry(d, o.Q_flag, Q_flag);
  carry(d, o.L_flag, L_flag);
  carry(d, o.OPS_flag, OPS_flag);
  carry(d, o.mmapflag, mmapflag);
  carry(d, o.mmapasflag, mmapasflag);
  carry(d, o.mmapnsflag, mmapnsflag);
  carry(d, o.mmapssflag, mmapssflag);
  carry(d, o.no_copy_flag, no_copy_flag);
  carry(d, o.include_close, include_close);
  carry(d, o.include_flush, include_flush);
  carry(d, o.disrupt_flag, disrupt_flag);
  carry(d, o.compute_flag, compute_flag);
  carry(d, o.xflag, xflag);
  carry(d, o.MS_flag, MS_flag);
  carry(d, o.mmap_mix, mmap_mix);
  carry(d, o.Kplus_flag, Kplus_flag);
  carry(d, o.w_traj_flag, w_traj_flag);
  carry(d, o.r_traj_flag, r_traj_flag);
  carry(d, o.direct_flag, direct_flag);  // -I: the clients' files are opened for direct I/O too
  carry(d, o.cpuutilflag, cpuutilflag);
  carry(d, o.seq_mix, seq_mix);
  carry(d, o.stride, stride);
  carry(d, o.rest_val, rest_val);
  carry(d, o.purge, purge);
  carry(d, o.fetchon, fetchon);
  carry(d, o.multiplier, multiplier);
  carry(d, o.share_file, share_file);
  carry(d, o.file_lock, file_lock);
  carry(d, o.rlocking, rlocking);
  carry(d, o.Kplus_readers, Kplus_readers);
  carry(d, o.no_unlink, no_unlink);
  carry(d, o.no_write, no_write);
  carry(d, o.pattern, pattern);
  carry(d, o.base_time, base_time);
  carry(d, o.num_child, num_child);
  carry(d, o.pct_read, pct_read);
  carry(d, o.advise_op, advise_op);
  carry(d, o.advise_flag, advise_flag);
  carry(d, o.restf, restf);
  carry(d, o.depth, depth);
  carry(d, o.delay, delay);
  carry(d, o.numrecs64, numrecs64);
  carry(d, o.reclen, reclen);
  carry(d, o.delay_start, delay_start);
  carry(d, o.compute_time, compute_time);
}

}  // namespace

void fill_settings_order(client_order *order) {
  carry_all(direction::to_order, *order);
  order->proto_version = PROTOCOL_VERSION;
}

void apply_settings_order(const client_order &order) {
  client_order copy = order;
  carry_all(direction::from_order, copy);
  if (diag_v) sverify = 0;
}
