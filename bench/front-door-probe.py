#!/usr/bin/env python3
"""What hostile clients can make the service hold, measured against the built program.

  bench/front-door-probe.py SERVER_BINARY [--bodies 128] [--readers 16]

Starts the demo shop on a throw-away SQLite file and reports:
  - the server's resident memory before and while BODIES connections each hold an
    unfinished 8 MB body (the bodies' budget is 64 MB by default);
  - the latency of GET /health while READERS connections ask for a picture again and again
    and never read a byte of it;
  - the latency of GET /health while 8 clients upload a progressive JPEG of 4,000 scans
    again and again (made with ImageMagick's convert);
  - the latency of GET /health while 8 clients read a list of 30,000 products again and again
    (a read that is quick for most shops and long for this one).
"""
import sqlite3
import argparse
import importlib.util
import base64
import json
import os
import secrets
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import zlib

# The free port of the proofs' own helpers.
_spec = importlib.util.spec_from_file_location(
    "books_proof", os.path.join(os.path.dirname(os.path.abspath(__file__)), "books-proof.py"))
_proof = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_proof)


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def post(url, fields, token=None):
    data = urllib.parse.urlencode(fields).encode()
    req = urllib.request.Request(url, data=data)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(req, timeout=30) as res:
        return json.loads(res.read().decode())


def health_ms(base, samples=20):
    worst = 0.0
    total = 0.0
    for _ in range(samples):
        started = time.monotonic()
        with urllib.request.urlopen(base + "health", timeout=120) as res:
            res.read()
        took = (time.monotonic() - started) * 1000
        worst = max(worst, took)
        total += took
        time.sleep(0.05)
    return total / samples, worst


def noise_png(width, height):
    """An RGB picture of random bytes: it does not compress."""
    raw = b"".join(b"\x00" + secrets.token_bytes(width * 3) for _ in range(height))

    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data +
                zlib.crc32(kind + data).to_bytes(4, "big"))

    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\x00\x00\x00"
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 1)) +
            chunk(b"IEND", b""))


def scan_bomb(scans=4000):
    """A progressive grey JPEG whose last pass over the AC coefficients is repeated."""
    base = subprocess.run(["convert", "-size", "64x64", "gradient:", "-colorspace", "gray", "-interlace", "JPEG",
                           "-quality", "90", "jpeg:-"], capture_output=True, check=True).stdout
    jpeg = base[:-2]
    table = b"\xff\xc4\x00\x14\x11\x01" + b"\x00" * 15 + b"\x60"
    scan = b"\xff\xda\x00\x08\x01\x01\x01\x01\x3f\x00\x01"
    for _ in range(jpeg.count(b"\xff\xda"), scans):
        jpeg += table + scan
    return jpeg + b"\xff\xd9"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("--bodies", type=int, default=128)
    ap.add_argument("--readers", type=int, default=16)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="zf-probe.")
    password = secrets.token_hex(8)
    db = f"sqlite:{work}/probe.db"
    images = f"{work}/imgs"
    subprocess.run([args.server, "demo", "--password-stdin", "--db", db, "--images", images],
                   input=password + "\n", text=True, check=True, stdout=subprocess.DEVNULL)
    # A shop with a very long product list, for the last case.
    with sqlite3.connect(f"{work}/probe.db") as books:
        books.execute(
            "INSERT INTO products (enterprise_id, num, name, product_type_id, supplier_id, buy_price, sale_price,"
            " standard, unit) SELECT p.enterprise_id, 'L' || n.i, p.name || n.i, p.product_type_id, p.supplier_id,"
            " p.buy_price, p.sale_price, p.standard, p.unit FROM (SELECT * FROM products LIMIT 1) p,"
            " (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 30000) SELECT i FROM c) n")
    port = _proof.free_port()
    base = f"http://127.0.0.1:{port}/"
    server = subprocess.Popen([args.server, "serve", "--quiet", "--listen", f"127.0.0.1:{port}", "--db", db,
                               "--images", images], stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(base + "health", timeout=1).read()
                break
            except OSError:
                time.sleep(0.1)
        login = post(base + "loginByUserNum.do", {"enterpriseName": "演示店铺", "userNum": "1",
                                                  "passWord": password})["data"]
        token, shop = login["token"], login["enterpriseId"]

        # Unfinished bodies.
        idle = rss_mb(server.pid)
        holders = []
        chunk = b"x" * 65536
        for _ in range(args.bodies):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(b"POST /addSupplier.do HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-"
                      b"urlencoded\r\nContent-Length: 8388608\r\n\r\n")
            s.setblocking(False)
            holders.append(s)
        # Each sends all of its body but the last byte, as fast as the server takes it.
        left = {s: 8388608 - 1 for s in holders}
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            progressed = False
            for s in holders:
                try:
                    if left[s] > 0:
                        sent = s.send(chunk[:left[s]])
                        left[s] -= sent
                        progressed = progressed or sent > 0
                except (BlockingIOError, BrokenPipeError, ConnectionResetError):
                    pass
            if not progressed:
                break
        time.sleep(2)
        held = rss_mb(server.pid)
        print(f"resident memory: idle {idle:.0f} MB, with {args.bodies} unfinished 8 MB bodies {held:.0f} MB "
              f"(+{held - idle:.0f} MB)")
        for s in holders:
            s.close()

        # Clients that ask for a picture and never read it.
        picture = base64.b64encode(noise_png(700, 700)).decode()
        uploaded = post(base + "uploadPicture.do", {"enterpriseId": shop, "picture": picture}, token)
        if uploaded.get("returnCode") != 10001:
            print("upload refused:", uploaded)
            return 1
        name = uploaded["data"].rsplit("/", 1)[-1]
        quiet_avg, quiet_worst = health_ms(base)
        readers = []
        request = (f"GET /imgs/{name} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {token}\r\n\r\n").encode()
        for _ in range(args.readers):
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.sendall(request * 20)
            readers.append(s)
        time.sleep(1)
        busy_avg, busy_worst = health_ms(base)
        print(f"GET /health: quiet {quiet_avg:.1f} ms (worst {quiet_worst:.1f}); with {args.readers} clients "
              f"not reading a {os.path.getsize(os.path.join(images, name)) / 1e6:.1f} MB picture "
              f"{busy_avg:.1f} ms (worst {busy_worst:.1f})")
        for s in readers:
            s.close()

        # Uploads of a scan bomb.
        bomb = base64.b64encode(scan_bomb()).decode()
        stop = threading.Event()
        replies = []

        def bomber():
            while not stop.is_set():
                replies.append(post(base + "uploadPicture.do", {"enterpriseId": shop, "picture": bomb},
                                    token).get("returnCode"))

        bombers = [threading.Thread(target=bomber) for _ in range(8)]
        for t in bombers:
            t.start()
        time.sleep(0.5)
        bomb_avg, bomb_worst = health_ms(base)
        stop.set()
        for t in bombers:
            t.join()
        print(f"GET /health with 8 clients uploading a {len(bomb) * 3 // 4 // 1000} KB JPEG of 4,000 scans: "
              f"{bomb_avg:.1f} ms (worst {bomb_worst:.1f}); {len(replies)} uploads answered "
              f"{sorted(set(replies))}")

        # Long reads of a route that is quick for most shops.
        stop.clear()
        lists = []

        form = urllib.parse.urlencode({"enterpriseId": shop, "data": "", "isValid": "0", "pageSize": "0"}).encode()
        failures = []

        def reader():
            # The reply is taken whole but not parsed: parsing would hold the interpreter's lock
            # and delay the health checks of this process, not the server's answers.
            while not stop.is_set():
                req = urllib.request.Request(base + "getAllProduct.do", data=form)
                req.add_header("Authorization", "Bearer " + token)
                try:
                    with urllib.request.urlopen(req, timeout=60) as res:
                        lists.append(len(res.read()))
                except OSError as e:
                    failures.append(str(e))

        readers = [threading.Thread(target=reader) for _ in range(8)]
        for t in readers:
            t.start()
        time.sleep(1)
        list_avg, list_worst = health_ms(base)
        stop.set()
        for t in readers:
            t.join()
        print(f"GET /health with 8 clients reading a list of 30,000 products ({max(lists, default=0) / 1e6:.1f} MB): "
              f"{list_avg:.1f} ms (worst {list_worst:.1f}); {len(lists)} lists read, {len(failures)} failed "
              f"{sorted(set(failures))[:3]}")
    finally:
        server.terminate()
        server.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
