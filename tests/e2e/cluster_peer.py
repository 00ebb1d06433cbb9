"""A cluster peer written from the record tables of the two messages (not
from the program's encoder): every slot at its offset and width, numbers as
decimal text, text zero-terminated, the rest of the record zero bytes. The
hostile and stand-in peers of the cluster tests build their records here."""

import os
import socket
import subprocess
import sys
import time

PROTOCOL_VERSION = 23

# Client to master: (name, offset, width, kind).
REPORT_BYTES = 744
REPORT_FIELDS = [
    ("controlling_host_name", 0, 100, "text"), ("client_host", 100, 100, "text"),
    ("client_number", 200, 20, "int"), ("client_error", 220, 20, "int"),
    ("stop_value", 240, 4, "int"), ("child_port", 244, 20, "int"),
    ("child_async_port", 264, 20, "int"), ("command", 284, 20, "int"),
    ("test_number", 304, 20, "int"), ("proto_version", 324, 20, "int"),
    ("throughput", 344, 80, "real"), ("cputime", 424, 80, "real"),
    ("walltime", 504, 80, "real"), ("actual", 584, 80, "real"), ("flag", 664, 80, "int"),
]

# Master to client. The first reserved slot carries the client's secret back.
ORDER_BYTES = 1550
ORDER_FIELDS = [
    ("controlling_host_name", 0, 40, "text"), ("client_host", 40, 100, "text"),
    ("work_dir", 140, 100, "text"), ("file_name", 240, 100, "text"),
    ("reserved", 340, 100, "reserved"), ("reserved", 440, 100, "reserved"),
    ("write_traj_filename", 540, 100, "text"), ("read_traj_filename", 640, 100, "text"),
] + [(name, 740 + 2 * i, 2, "int") for i, name in enumerate(
    ["oflag", "mfflag", "unbuffered", "noretest", "notruncate", "read_sync", "jflag",
     "async_flag", "k_flag", "h_flag", "mflag", "pflag", "stride_flag", "verify", "sverify",
     "odsync", "diag_v"])] + [
    ("dedup", 774, 4, "int"), ("dedup_interior", 778, 4, "int"),
    ("dedup_compress", 782, 4, "int"), ("dedup_mseed", 786, 4, "int"),
] + [(name, 790 + 2 * i, 2, "int") for i, name in enumerate(
    ["Q_flag", "L_flag", "OPS_flag", "mmapflag", "mmapasflag", "mmapnsflag", "mmapssflag",
     "no_copy_flag", "include_close", "include_flush", "disrupt_flag", "compute_flag",
     "stop_value", "xflag", "MS_flag", "mmap_mix", "Kplus_flag", "w_traj_flag", "r_traj_flag",
     "direct_flag", "cpuutilflag", "seq_mix"])] + [
    (name, 834 + 10 * i, 10, "int") for i, name in enumerate(
        ["stride", "rest_val", "purge", "fetchon", "multiplier", "share_file", "file_lock",
         "rlocking", "Kplus_readers"])] + [
    ("client_number", 924, 20, "int"), ("command", 944, 20, "int"),
    ("test_number", 964, 20, "int"), ("no_unlink", 984, 4, "int"), ("no_write", 988, 4, "int"),
    ("pattern", 992, 20, "int"), ("proto_version", 1012, 20, "int"),
    ("base_time", 1032, 20, "int"), ("num_child", 1052, 20, "int"), ("pct_read", 1072, 6, "int"),
    ("advise_op", 1078, 4, "int"), ("advise_flag", 1082, 4, "int"), ("restf", 1086, 4, "int"),
    ("depth", 1090, 20, "int"), ("flag", 1110, 40, "int"), ("delay", 1150, 80, "int"),
    ("numrecs64", 1230, 80, "int"), ("reclen", 1310, 80, "int"),
    ("delay_start", 1390, 80, "int"), ("compute_time", 1470, 80, "real"),
]
SECRET_SLOT = (340, 100)  # the first reserved slot of the order

R_JOIN, R_STAT_DATA, R_FLAG_DATA, R_BEGIN, R_WHO_AM_I, R_STOP_FLAG, R_TERMINATE, R_DEATH = (
    1, 2, 3, 3, 4, 5, 6, 7)
STREAM_READY, STREAM_GO = 1, 2

MASTER_PORT, SYNC_PORT, ASYNC_PORT = 20000, 21024, 21280


def _slots(fields):
    return {name: (offset, width, kind) for name, offset, width, kind in fields
            if kind != "reserved"}


REPORT = _slots(REPORT_FIELDS)
ORDER = _slots(ORDER_FIELDS)


def _text_of(value, kind):
    if kind == "real":
        return "%f" % value
    return str(value)


def _encode(slots, size, values, secret=None):
    record = bytearray(size)
    for name, value in values.items():
        offset, width, kind = slots[name]
        text = _text_of(value, kind).encode()
        assert len(text) < width, (name, value)
        record[offset:offset + len(text)] = text
    if secret is not None:
        offset, width = SECRET_SLOT
        record[offset:offset + len(secret)] = secret.encode()
    return bytes(record)


def _decode(slots, record):
    """Every slot's text; a slot's bytes after its zero must be zero."""
    found = {}
    for name, (offset, width, _) in slots.items():
        raw = record[offset:offset + width]
        text, zero, rest = raw.partition(b"\0")
        assert zero and rest == bytes(len(rest)), (name, raw)
        found[name] = text.decode()
    return found


def report(**values):
    """A client's datagram; proto_version 23 unless given."""
    values.setdefault("proto_version", PROTOCOL_VERSION)
    return _encode(REPORT, REPORT_BYTES, values)


def order(secret=None, **values):
    """A master's order, the secret (when given) in the first reserved slot."""
    values.setdefault("proto_version", PROTOCOL_VERSION)
    return _encode(ORDER, ORDER_BYTES, values, secret)


def decode_report(record):
    assert len(record) == REPORT_BYTES, len(record)
    return _decode(REPORT, record)


def decode_order(record):
    assert len(record) == ORDER_BYTES, len(record)
    found = _decode(ORDER, record)
    offset, width = SECRET_SLOT
    found["secret"] = record[offset:offset + width].partition(b"\0")[0].decode()
    return found


def settings(work_dir, file_name="", test_number=1, client_number=0, secret=None, **more):
    """A settings message a one-stream client would act on."""
    values = dict(command=R_WHO_AM_I, client_number=client_number, test_number=test_number,
                  work_dir=work_dir, num_child=1, reclen=4096, numrecs64=1, stride=17)
    if file_name:
        values.update(file_name=file_name, mfflag=1)
    values.update(more)
    return order(secret, **values)


def receive_exactly(sock, count):
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


def send_datagram(host, record, port=MASTER_PORT):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(record, (host, port))


# ---- Peers run on a namespace host: python3 cluster_peer.py ACTION ARGS ----

def start_clients(vorpex, rsh, count, host="node1", master="master"):
    """Plays the master for count clients started on host: their joins and
    connections, in order."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("", MASTER_PORT))
    listener.settimeout(30)
    started = []
    for _ in range(count):
        subprocess.run([rsh, host, "-n", vorpex + " -+s -t 1 -r 4 -s 4 -+c " + master],
                       check=True, timeout=30)
        record, _ = listener.recvfrom(2000)
        join = decode_report(record)
        sync = socket.create_connection((host, int(join["child_port"])), timeout=30)
        asyn = socket.create_connection((host, int(join["child_async_port"])), timeout=30)
        started.append((record, join, sync, asyn))
    return started


def _clients_then_death(vorpex, rsh, count):
    """Joins of count clients on stdout; each is told to end, with its secret."""
    started = start_clients(vorpex, rsh, int(count))
    for record, join, sync, _ in started:
        sys.stdout.buffer.write(record)
        sync.sendall(order(join["controlling_host_name"], command=R_DEATH))
    for _, _, sync, _ in started:
        sync.settimeout(30)
        assert sync.recv(1) == b""


def _record_settings(out, *_command_line):
    """A client that joins without a secret and records the settings message."""
    master = _command_line[-1] if _command_line else "master"
    listen = [socket.socket(), socket.socket()]
    for sock, port in zip(listen, (SYNC_PORT, ASYNC_PORT)):
        sock.bind(("", port))
        sock.listen(1)
        sock.settimeout(30)
    send_datagram(master, report(client_host="node1", child_port=SYNC_PORT,
                                 child_async_port=ASYNC_PORT, command=R_JOIN, proto_version=22))
    sync, _ = listen[0].accept()
    listen[1].accept()
    with open(out, "wb") as f:
        f.write(receive_exactly(sync, ORDER_BYTES))


def _connect_and_print(host, port, *records_hex):
    """Connects, sends the records, prints what comes back before the close."""
    try:
        s = socket.create_connection((host, int(port)), timeout=10)
        s.settimeout(10)
        for record in records_hex:
            s.sendall(bytes.fromhex(record))
        print(repr(s.recv(1)))
    except OSError as error:
        print(type(error).__name__)


def _datagram(host, record_hex, count="1", pause="0"):
    for _ in range(int(count)):
        send_datagram(host, bytes.fromhex(record_hex))
        time.sleep(float(pause))


def _race(host, first_port, ports, settings_hex, seconds):
    """Loops connecting to the client ports, sending a settings message, for
    seconds; prints how many connections were taken."""
    deadline = time.monotonic() + float(seconds)
    taken = 0
    record = bytes.fromhex(settings_hex)
    while time.monotonic() < deadline:
        for port in range(int(first_port), int(first_port) + int(ports)):
            for base in (0, ASYNC_PORT - SYNC_PORT):
                try:
                    with socket.create_connection((host, port + base), timeout=0.2) as s:
                        s.sendall(record)
                        taken += 1
                except OSError:
                    pass
    print(taken)


def _hostile_first(vorpex, rsh, host_exec, hostile_hex):
    """Plays the master for one client; before it connects, an unprivileged
    process of the master's host connects first with a hostile settings
    message. Prints what the hostile process and the master saw."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("", MASTER_PORT))
    listener.settimeout(30)
    subprocess.run([rsh, "node1", "-n", vorpex + " -+s -t 1 -r 4 -s 4 -+c master"], check=True,
                   timeout=30)
    join = decode_report(listener.recvfrom(2000)[0])
    hostile = subprocess.run(
        [host_exec, "master", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
         sys.executable, os.path.abspath(__file__), "connect-and-print", "node1",
         join["child_port"], hostile_hex], capture_output=True, text=True, timeout=30)
    print(hostile.stdout.strip() or hostile.stderr.strip())
    sync = socket.create_connection(("node1", int(join["child_port"])), timeout=30)
    socket.create_connection(("node1", int(join["child_async_port"])), timeout=30)
    sync.sendall(settings("", test_number=0, secret=join["controlling_host_name"]))
    sync.settimeout(30)
    print(repr(sync.recv(1)))


ACTIONS = {"hostile-first": _hostile_first, "clients-then-death": _clients_then_death, "record-settings": _record_settings,
           "connect-and-print": _connect_and_print, "datagram": _datagram, "race": _race}

if __name__ == "__main__":
    ACTIONS[sys.argv[1]](*sys.argv[2:])
