"""Faults between the hosts of a test cluster (cluster_net.py): a host cut
off from the network or losing datagrams (nftables in the host's own
namespace), and a link that delays and jitters every packet (a vde hub and
a wirefilter between two tap devices, as this kernel has no netem)."""

import os
import shutil
import subprocess
import time

TOOL_SECONDS = 20


def nft_unavailable():
    return None if shutil.which("nft") else "nft is not installed"


def vde_unavailable():
    for tool in ("vde_switch", "wirefilter"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    return None


def _in_host(cluster, host, *args, **options):
    return subprocess.run(["ip", "netns", "exec", cluster.namespace(host), *args],
                          check=True, capture_output=True, text=True, timeout=TOOL_SECONDS,
                          **options)


def nft(cluster, host, rules):
    """Loads nftables rules in the host's namespace."""
    _in_host(cluster, host, "nft", "-f", "-", input=rules)


def nft_table(cluster, host, table):
    """The rules of one nftables table of the host's namespace, with their counters."""
    return _in_host(cluster, host, "nft", "list", "table", "ip", table).stdout


def partition(cluster, host):
    """From now on every packet to or from the host is dropped."""
    nft(cluster, host, "add table inet cut\n"
        "add chain inet cut input { type filter hook input priority 0; policy drop; }\n"
        "add chain inet cut output { type filter hook output priority 0; policy drop; }\n"
        "add rule inet cut input iif lo accept\n"
        "add rule inet cut output oif lo accept\n")


def delay(cluster, host, milliseconds, jitter_milliseconds):
    """Every packet of the host's link waits milliseconds ± jitter, each way.

    The host's veth end on the switch side moves to a bridge of its own with
    a tap A; a vde hub on A hands the frames to a wirefilter that delays them
    and puts them on a tap B on the network's bridge."""
    switch = cluster.switch
    number = list(cluster.address).index(host) + 1
    port, bridge, tap_a, tap_b = ("p%d" % number, "hb%d" % number, "ta%d" % number,
                                  "tb%d" % number)
    directory = os.path.join(cluster.directory, "vde-" + host)
    os.mkdir(directory)

    def ip(*args):
        subprocess.run(["ip", "-n", switch, *args], check=True, capture_output=True,
                       timeout=TOOL_SECONDS)

    ip("link", "add", bridge, "type", "bridge", "forward_delay", "0")
    for tap in (tap_a, tap_b):
        ip("tuntap", "add", "dev", tap, "mode", "tap")
    ip("link", "set", port, "nomaster")
    ip("link", "set", port, "master", bridge)
    ip("link", "set", tap_a, "master", bridge)
    ip("link", "set", tap_b, "master", "br0")
    for link in (bridge, tap_a, tap_b):
        ip("link", "set", link, "up")
    sock = os.path.join(directory, "sock")
    run_in_switch = ["ip", "netns", "exec", switch]
    with open(os.path.join(directory, "switch.log"), "w") as log:
        subprocess.run(run_in_switch + ["vde_switch", "--daemon", "--hub", "--tap", tap_a,
                                        "--sock", sock], stdin=subprocess.DEVNULL, stdout=log,
                       stderr=subprocess.STDOUT, check=True, timeout=TOOL_SECONDS)
    with open(os.path.join(directory, "wirefilter.log"), "w") as log:
        subprocess.run(run_in_switch + [
            "setsid", "-f", "sh", "-c", 'sleep infinity | wirefilter -v "$0:tap://$1" -d "$2"',
            sock, tap_b, "%d+%d" % (milliseconds, jitter_milliseconds)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, check=True,
            timeout=TOOL_SECONDS)


def round_trip_ms(cluster, source, target, count=5):
    """The average ping round trip from source to target, in milliseconds."""
    deadline = time.monotonic() + TOOL_SECONDS
    while True:
        done = subprocess.run(cluster.command(source, "ping", "-q", "-c", str(count), "-i", "0.2",
                                              "-W", "2", target),
                              capture_output=True, text=True, timeout=TOOL_SECONDS)
        if done.returncode == 0 or time.monotonic() > deadline:
            break
    for line in done.stdout.splitlines():
        if "min/avg/max" in line:
            return float(line.split("=")[1].split("/")[1])
    raise RuntimeError("no ping from %s to %s: %s" % (source, target, done.stdout + done.stderr))
