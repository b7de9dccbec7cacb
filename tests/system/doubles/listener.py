#!/usr/bin/python3
"""A listener on a loopback port that records what each connection sends, as
another local user could run one on a port the service has released.

  listener.py --port PORT

prints "listener ready" once it listens, then one JSON line per connection
when the peer has closed it (or after 5 s without a byte):
{"received": TEXT}, the bytes received as Latin-1 text."""

import argparse
import json
import socket
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    print("listener ready", flush=True)
    while True:
        connection, _ = server.accept()
        connection.settimeout(5.0)
        received = b""
        try:
            while chunk := connection.recv(4096):
                received += chunk
        except OSError:
            pass  # silence or a reset: what came so far
        connection.close()
        print(json.dumps({"received": received.decode("latin-1")}), flush=True)


if __name__ == "__main__":
    sys.exit(main())
