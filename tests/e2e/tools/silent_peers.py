#!/usr/bin/python3
"""Stuck later launches: connects to a running shell's socket and sends nothing.

  silent_peers.py <socket> <count>   opens <count> connections (retrying while the
                                     listener's backlog is full), prints "connected N"
                                     once they are all open, and holds them until it is
                                     killed or its standard input closes.
"""
import select
import socket
import sys
import time

path, count = sys.argv[1], int(sys.argv[2])
peers, pending = [], count
while pending:
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.setblocking(False)
    try:
        peer.connect(path)
    except BlockingIOError:
        # The backlog is full: the shell is not taking connections as fast as we make them.
        peer.close()
        time.sleep(0.01)
        continue
    peers.append(peer)
    pending -= 1
print(f"connected {len(peers)}", flush=True)
# Hold them open; a peer the shell closes is simply kept as it is.
select.select([sys.stdin], [], [])
