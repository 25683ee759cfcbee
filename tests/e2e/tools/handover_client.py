#!/usr/bin/python3
"""Hands an argument vector to a running shell the way a later launch does.

  handover_client.py <socket> <argument>...   prints "ack" when the shell took it,
                                              "refused" when it closed without answering
"""
import json
import socket
import struct
import sys

payload = json.dumps({"args": ["kestrelon", *sys.argv[2:]], "cwd": "/"}).encode()
with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
    peer.settimeout(10)
    peer.connect(sys.argv[1])
    # A shell that refuses the peer may close before the message is all sent.
    try:
        peer.sendall(struct.pack(">I", len(payload)) + payload)
        answer = peer.recv(1)
    except (BrokenPipeError, ConnectionResetError, socket.timeout):
        answer = b""
print("ack" if answer == b"\x01" else "refused")
