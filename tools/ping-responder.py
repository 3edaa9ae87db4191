#!/usr/bin/env python3
"""Answers ICMP echo requests for chosen addresses after a chosen delay, for tests.

Runs inside a network namespace whose kernel ignores echo requests (net.ipv4.icmp_echo_ignore_all=1):
addresses named here answer after their delay, every other address of the namespace stays silent.
usage: ping-responder.py ADDR=MS [ADDR=MS ...]
"""
import socket, struct, sys, threading


def checksum(data: bytes) -> int:
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack(f"!{len(data) // 2}H", data))
    s = (s >> 16) + (s & 0xFFFF)
    s += s >> 16
    return ~s & 0xFFFF


def main():
    delays = {}
    for arg in sys.argv[1:]:
        addr, ms = arg.split("=")
        delays[addr] = int(ms) / 1000.0
    senders = {}
    for addr in delays:
        s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
        s.bind((addr, 0))
        senders[addr] = s
    recv = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    print("ready", flush=True)
    while True:
        packet, _ = recv.recvfrom(65535)
        ihl = (packet[0] & 0x0F) * 4
        src = socket.inet_ntoa(packet[12:16])
        dst = socket.inet_ntoa(packet[16:20])
        icmp = packet[ihl:]
        if len(icmp) < 8 or icmp[0] != 8 or dst not in delays:
            continue
        body = icmp[4:]
        reply = struct.pack("!BBH", 0, 0, 0) + body
        reply = reply[:2] + struct.pack("!H", checksum(reply)) + reply[4:]
        threading.Timer(delays[dst], senders[dst].sendto, args=(reply, (src, 0))).start()


if __name__ == "__main__":
    main()
