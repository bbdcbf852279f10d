#!/usr/bin/env python3
"""A link with added latency between two network namespaces, for kernels
without the netem queueing discipline: one TUN device in each namespace,
and this process between them handing every IP packet across half the
round-trip time after it left, in order, in both directions (so TCP's
handshake, TLS and every request see the whole round trip, as on a slow
link). The devices go when the process ends.

Prints "ready" once both ends are up and addressed.

Usage: delay_line.py --rtt-ms 150 <namespace>=<device>=<address> <namespace>=<device>=<address>
(addresses without a prefix; each end gets a route to the other)."""

import argparse
import fcntl
import heapq
import os
import select
import struct
import subprocess
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rtt-ms", type=float, required=True)
    parser.add_argument("ends", nargs=2)
    args = parser.parse_args()
    ends = [end.split("=") for end in args.ends]
    fds = []
    for (namespace, device, address), (_, _, peer) in zip(ends, reversed(ends)):
        fds.append(open_tun(device))
        # The open descriptor keeps the device attached to this process
        # after the device moves into its namespace.
        ip("link", "set", device, "netns", namespace)
        ip("-n", namespace, "addr", "add", address, "peer", peer, "dev", device)
        ip("-n", namespace, "link", "set", device, "up")
        ip("-n", namespace, "link", "set", "lo", "up")
        ip("-n", namespace, "route", "add", "default", "via", peer, "dev", device)
    print("ready", flush=True)

    one_way = args.rtt_ms / 2000.0
    other = {fds[0]: fds[1], fds[1]: fds[0]}
    queue = []  # (due, sequence, fd to write, packet)
    sequence = 0
    while True:
        timeout = max(0.0, queue[0][0] - time.monotonic()) if queue else None
        readable, _, _ = select.select(fds, [], [], timeout)
        now = time.monotonic()
        for fd in readable:
            while True:
                try:
                    packet = os.read(fd, 65536)
                except BlockingIOError:
                    break
                sequence += 1
                heapq.heappush(queue, (now + one_way, sequence, other[fd], packet))
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, fd, packet = heapq.heappop(queue)
            try:
                os.write(fd, packet)
            except OSError:
                pass  # a full device queue drops the packet, as a link would


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        pass
