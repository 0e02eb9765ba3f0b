#!/usr/bin/env python3
"""Proofs that the books survive crashes and concurrent writers, against real server processes.

  books-proof.py crash SERVER --db URL [--kills 20] [--clients 4]
      Clients post bills of every kind while the server is killed with SIGKILL at random
      moments and restarted. A bill whose reply never arrived is sent again with the same
      number. Afterwards the database is checked: every acknowledged bill is stored with all
      its lines and movements, nothing is half written, every stock equals the sum of its
      movements, every account's money the signed sum of its bills, numbers are unique.

  books-proof.py load SERVER --db URL [--processes 2] [--clients 8] [--bills 1000]
      Several clients post bills on the same few products through one or more server
      processes on one database. Final stock and money must equal a model of the acknowledged
      bills; every reply must be the JSON envelope and every refusal a rule's refusal (10005).

The database is a SQLite file ("sqlite:PATH") or an empty PostgreSQL database
("postgresql://…"; psql must be on PATH or beside the server's PostgreSQL). Exit status 0
when every check holds.
"""
import argparse
import glob
import http.client
import json
import os
import random
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from decimal import Decimal

SHOP = "验证店铺"
PASSWORD = "proof password 1"
PRODUCTS = 20
# Stock sign of each goods bill kind, and the money sign of every kind (1–8).
STOCK_SIGN = {1: 1, 2: -1, 3: -1, 4: 1}
MONEY_SIGN = {1: -1, 2: 1, 3: 1, 4: -1, 5: -1, 6: 1, 7: 1, 8: -1}
MILLION = 1000000


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def millionths(text):
    return int(Decimal(text) * MILLION)


class Server:
    """One `serve` process; start, kill -9, restart."""

    def __init__(self, binary, db, port, log):
        self.binary, self.db, self.port, self.log = binary, db, port, log
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(
            [self.binary, "serve", "--listen", f"127.0.0.1:{self.port}", "--db", self.db, "--quiet", "--threads", "8"],
            stdout=subprocess.DEVNULL, stderr=self.log)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    raise SystemExit(f"server exited with {self.proc.returncode}")
                time.sleep(0.02)
        raise SystemExit("server did not start")

    def kill(self):
        os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)


class Client:
    """Posts forms as the desktop client does: a new connection per request."""

    def __init__(self, port, token=""):
        self.port, self.token = port, token

    def post(self, endpoint, fields, timeout=60):
        return self.request("POST", endpoint + "?", urllib.parse.urlencode(fields), timeout)

    def get(self, path, timeout=5):
        return self.request("GET", path, None, timeout)

    def request(self, method, path, body, timeout):
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if body is not None else {}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, "/" + path, body, headers)
            res = conn.getresponse()
            raw = res.read()
        finally:
            conn.close()
        try:
            reply = json.loads(raw)
            if set(reply) != {"returnCode", "data"}:
                raise ValueError
        except ValueError:
            return {"returnCode": None, "data": raw[:200].decode("utf-8", "replace")}
        return reply


def psql_binary():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))
    return found[-1] if found else "psql"


def query(db, sql):
    """Rows of a query as lists of text, on either engine."""
    if db.startswith("postgres"):
        out = subprocess.run([psql_binary(), "-At", "-F", "\t", "-d", db, "-c", sql], check=True,
                             capture_output=True, text=True).stdout
        return [line.split("\t") for line in out.splitlines() if line]
    path = db[len("sqlite:"):] if db.startswith("sqlite:") else db
    conn = sqlite3.connect(path)
    try:
        return [[str(v) for v in row] for row in conn.execute(sql)]
    finally:
        conn.close()


def set_up(binary, db, port, log):
    """A shop with a super user, master data and opening stock; returns (ids, token)."""
    subprocess.run([binary, "init", "--db", db], check=True, stderr=log, stdout=subprocess.DEVNULL)
    subprocess.run([binary, "shop", "add", SHOP, "--db", db], check=True, stderr=log, stdout=subprocess.DEVNULL)
    subprocess.run([binary, "user", "add", "--shop", SHOP, "--num", "1", "--name", "验证", "--super", "--db", db],
                   input=PASSWORD + "\n", text=True, check=True, stderr=log, stdout=subprocess.DEVNULL)
    server = Server(binary, db, port, log)
    server.start()
    try:
        login = Client(port).post("loginByUserNum.do", {"enterpriseName": SHOP, "userNum": "1", "passWord": PASSWORD})
        token = login["data"]["token"]
        c = Client(port, token)
        shop = str(login["data"]["enterpriseId"])
        ids = {"shop": shop, "user": str(login["data"]["userId"])}

        def add(kind, fields):
            r = c.post(f"add{kind}.do", dict(fields, enterpriseId=shop))
            assert r["returnCode"] == 10001, r

        def listed(kind, key):
            r = c.post(f"getAll{kind}.do", {"enterpriseId": shop, "data": "", "isValid": "1", "pageSize": "0",
                                            "supplierId": "0"})
            return [str(row[key]) for row in r["data"]]

        add("Supplier", {"supplierNum": "S1", "supplierName": "供应商"})
        add("Customer", {"customerNum": "C1", "customerName": "客户"})
        add("Warehouse", {"warehouseNum": "W1", "warehouseName": "仓库"})
        add("PayType", {"payTypeName": "现金"})
        add("PayType", {"payTypeName": "银行"})
        type_id = listed("ProductType", "productTypeId")[0]
        for i in range(PRODUCTS):
            add("Product", {"productNum": f"P{i:03d}", "productName": f"商品{i}", "productTypeId": type_id,
                            "buyPrice": "1.5", "salePrice": "2.25"})
        ids.update(supplier=listed("Supplier", "supplierId")[0], customer=listed("Customer", "customerId")[0],
                   warehouse=listed("Warehouse", "warehouseId")[0], accounts=listed("PayType", "payTypeId"),
                   products=listed("Product", "productId"))
        return ids, token
    finally:
        server.stop()


def open_stock(client, ids, ledger):
    """Opening stock (bill OPEN), so that most sales and returns find something to take."""
    lines = [{"productId": p, "purchaseQuantity": "50", "purchasePrice": "1"} for p in ids["products"]]
    r = client.post("addPurchaseBill.do", {"purchaseNum": "OPEN", "purchaseDate": "2026-03-01", "supplierId":
                    ids["supplier"], "purchaseType": "1", "warehouseId": ids["warehouse"], "userId": ids["user"],
                    "payTypeId": "0", "payableSum": str(50 * PRODUCTS), "actualSum": "0",
                    "balanceSum": str(50 * PRODUCTS), "enterpriseId": ids["shop"],
                    "purchaseDetails": json.dumps(lines)})
    assert r["returnCode"] == 10001, r
    ledger.sent["OPEN"] = (1, [(p, 50 * MILLION) for p in ids["products"]], 0, "0")
    ledger.acknowledged.add("OPEN")


def make_bill(ids, number, rng):
    """A bill of a random kind as (endpoint, fields, kind, lines, actual millionths)."""
    kind = rng.choice([1, 1, 1, 2, 3, 3, 3, 4, 5, 6, 7, 8])
    account = rng.choice(ids["accounts"])
    date = f"2026-03-{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:00"
    if kind >= 5:
        actual = Decimal(rng.randint(1, 5000)) / 100
        fields = {"billNum": number, "date": date, "userId": ids["user"], "billType": str(kind),
                  "payTypeId": account, "actualSum": str(actual),
                  "partyId": ids["supplier"] if kind <= 6 else ids["customer"], "partyName": "往来",
                  "partyType": "1" if kind <= 6 else "2", "comment": "", "enterpriseId": ids["shop"]}
        return "addBill.do", fields, kind, [], millionths(actual)
    sale = kind in (3, 4)
    p = "sale" if sale else "purchase"
    lines = []
    for product in rng.sample(ids["products"], rng.randint(1, 4)):
        lines.append((product, Decimal(rng.randint(1, 40)) / 2, Decimal(rng.randint(100, 900)) / 100))
    payable = sum((q * price for _, q, price in lines), Decimal(0))
    actual = min(payable, Decimal(rng.randint(0, 5000)) / 100)
    details = [{"productId": prod, p + "Quantity": str(q), p + "Price": str(price)} for prod, q, price in lines]
    fields = {p + "Num": number, p + "Date": date, ("customerId" if sale else "supplierId"):
              ids["customer"] if sale else ids["supplier"], p + "Type": "1" if kind in (1, 3) else "-1",
              "warehouseId": ids["warehouse"], "userId": ids["user"], "payTypeId": account,
              ("customerName" if sale else "supplierName"): "往来", "payableSum": str(payable),
              "actualSum": str(actual), "balanceSum": str(payable - actual), "comment": "",
              "enterpriseId": ids["shop"], p + "Details": json.dumps(details)}
    endpoint = "addSaleBill.do" if sale else "addPurchaseBill.do"
    return endpoint, fields, kind, [(prod, millionths(q)) for prod, q, _ in lines], millionths(actual)


class Ledger:
    """What the clients sent and what they were told, bill by bill."""

    def __init__(self):
        self.lock = threading.Lock()
        self.sent = {}          # number -> (kind, lines, actual, account)
        self.acknowledged = set()
        self.refused = {}       # number -> message
        self.unanswered = set()  # sent, no reply seen (yet)
        self.resent = 0
        self.not_envelope = []
        self.internal = []
        self.posts = 0

    def record(self, number, bill, reply):
        with self.lock:
            self.posts += 1
            self.sent[number] = bill
            code = reply["returnCode"] if reply else "none"
            if reply is None:
                self.unanswered.add(number)
                return
            self.unanswered.discard(number)
            if code == 10001:
                self.acknowledged.add(number)
            elif code == 10005:
                self.refused[number] = reply["data"]
            elif code is None:
                self.not_envelope.append((number, reply["data"]))
            else:
                self.internal.append((number, code, reply["data"]))


def post_bill(client, ledger, number, bill_spec, retry_until=None):
    """Posts one bill; while the server is away, waits and sends the same bill again."""
    endpoint, fields, kind, lines, actual = bill_spec
    bill = (kind, lines, actual, fields["payTypeId"])
    while True:
        try:
            reply = client.post(endpoint, fields)
        except (OSError, http.client.HTTPException):
            ledger.record(number, bill, None)
            if retry_until is None or retry_until():
                return False
            with ledger.lock:
                ledger.resent += 1
            time.sleep(0.05)
            continue
        ledger.record(number, bill, reply)
        return True


def check_books(db, ids, ledger, failures):
    """The invariants, read straight from the database."""
    shop = ids["shop"]
    bills = {}
    for num, btype, actual, account, lines, moves in query(db, f"""
            SELECT b.bill_num, b.bill_type, b.actual_sum, b.pay_type_id,
                   (SELECT COUNT(*) FROM bill_lines l WHERE l.bill_id = b.id),
                   (SELECT COUNT(*) FROM stock_records r WHERE r.bill_id = b.id)
            FROM bills b WHERE b.enterprise_id = {int(shop)}"""):
        if num in bills:
            failures.append(f"bill number {num} stored twice")
        bills[num] = (int(btype), int(actual), account, int(lines), int(moves))
    for number in sorted(ledger.acknowledged):
        if number not in bills:
            failures.append(f"acknowledged bill {number} is missing")
    for number, (btype, actual, account, nlines, nmoves) in bills.items():
        if number not in ledger.sent:
            failures.append(f"bill {number} stored but never sent")
            continue
        kind, lines, sent_actual, sent_account = ledger.sent[number]
        if btype != kind or actual != sent_actual or account != sent_account:
            failures.append(f"bill {number} stored as kind {btype} actual {actual}, sent {kind} {sent_actual}")
        if nlines != len(lines) or nmoves != len(lines):
            failures.append(f"bill {number}: {nlines} lines, {nmoves} movements, sent {len(lines)} lines")
        if number in ledger.refused and "已存在" not in ledger.refused[number]:
            failures.append(f"bill {number} stored but refused: {ledger.refused[number]}")
    for number, message in ledger.refused.items():
        if "已存在" in message and number not in bills:
            failures.append(f"bill {number} refused as a duplicate but not stored")
    for number in ledger.unanswered:
        failures.append(f"bill {number} never answered")
    orphans = query(db, """SELECT (SELECT COUNT(*) FROM bill_lines l WHERE NOT EXISTS
                                     (SELECT 1 FROM bills b WHERE b.id = l.bill_id)),
                                  (SELECT COUNT(*) FROM stock_records r WHERE NOT EXISTS
                                     (SELECT 1 FROM bills b WHERE b.id = r.bill_id))""")[0]
    if orphans != ["0", "0"]:
        failures.append(f"lines or movements without a bill: {orphans}")
    for wh, product, quantity, moved in query(db, f"""
            SELECT s.warehouse_id, s.product_id, s.quantity,
                   COALESCE((SELECT SUM(r.change_quantity) FROM stock_records r
                             WHERE r.warehouse_id = s.warehouse_id AND r.product_id = s.product_id), 0)
            FROM stocks s WHERE s.enterprise_id = {int(shop)}"""):
        if quantity != moved:
            failures.append(f"stock of product {product}: {quantity}, its movements sum to {moved}")
    # Each movement starts where the one before it ended.
    running = {}
    for wh, product, old, change in query(db, f"""
            SELECT warehouse_id, product_id, old_quantity, change_quantity FROM stock_records
            WHERE enterprise_id = {int(shop)} ORDER BY id"""):
        key = (wh, product)
        if running.get(key, 0) != int(old):
            failures.append(f"movement of product {product} starts at {old}, stock was {running.get(key, 0)}")
        running[key] = int(old) + int(change)
    cases = " ".join(f"WHEN {k} THEN {s}" for k, s in MONEY_SIGN.items())
    for account, money, booked in query(db, f"""
            SELECT p.id, p.money, COALESCE((SELECT SUM(CASE b.bill_type {cases} ELSE 0 END * b.actual_sum)
                                            FROM bills b WHERE b.pay_type_id = p.id), 0)
            FROM pay_types p WHERE p.enterprise_id = {int(shop)}"""):
        if money != booked:
            failures.append(f"account {account}: money {money}, its bills sum to {booked}")
    return bills


def model_check(db, ids, ledger, failures):
    """Stock and money against the acknowledged bills alone (the concurrency proof)."""
    stock, money = {}, {}
    for number in ledger.acknowledged:
        kind, lines, actual, account = ledger.sent[number]
        for product, q in lines:
            stock[product] = stock.get(product, 0) + STOCK_SIGN[kind] * q
        money[account] = money.get(account, 0) + MONEY_SIGN[kind] * actual
    for product, quantity in query(db, f"SELECT product_id, quantity FROM stocks WHERE enterprise_id = {int(ids['shop'])}"):
        if int(quantity) != stock.get(product, 0):
            failures.append(f"stock of product {product}: {quantity}, the acknowledged bills make {stock.get(product, 0)}")
    for account, m in query(db, f"SELECT id, money FROM pay_types WHERE enterprise_id = {int(ids['shop'])}"):
        if int(m) != money.get(account, 0):
            failures.append(f"money of account {account}: {m}, the acknowledged bills make {money.get(account, 0)}")


def run_crash(args):
    log = open(os.path.join(args.work, "server.log"), "ab")
    port = free_port()
    ids, token = set_up(args.server, args.db, port, log)
    server = Server(args.server, args.db, port, log)
    server.start()
    ledger = Ledger()
    done = threading.Event()
    rng = random.Random(args.seed)

    resend_spec = {}

    def client(n):
        r = random.Random(args.seed * 100 + n)
        c = Client(port, token)
        seq = 0
        while not done.is_set():
            seq += 1
            number = f"K{n}-{seq}"
            resend_spec[number] = make_bill(ids, number, r)
            if not post_bill(c, ledger, number, resend_spec[number]):
                # No reply: the same bill again, same number, until the server answers.
                post_bill(c, ledger, number, resend_spec[number], retry_until=lambda: False)

    threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
    for t in threads:
        t.start()
    kills = 0
    try:
        for _ in range(args.kills):
            time.sleep(rng.uniform(0.05, 0.8))
            server.kill()
            kills += 1
            time.sleep(rng.uniform(0.0, 0.2))
            server.start()
        time.sleep(0.5)
    finally:
        done.set()
        for t in threads:
            t.join()
    # Whatever is still unanswered is sent again now that the server stays up.
    c = Client(port, token)
    for num in sorted(ledger.unanswered):
        post_bill(c, ledger, num, resend_spec[num], retry_until=lambda: False)
    server.stop()
    failures = []
    bills = check_books(args.db, ids, ledger, failures)
    report(args, failures, kills=kills, posts=ledger.posts, sent=len(ledger.sent),
           acknowledged=len(ledger.acknowledged), refused=len(ledger.refused), resent=ledger.resent,
           bills_found=len(bills), not_envelope=len(ledger.not_envelope), other_codes=len(ledger.internal))
    for item in ledger.not_envelope + ledger.internal:
        failures.append(f"reply that is not a refusal: {item}")
    return failures


def run_load(args):
    log = open(os.path.join(args.work, "server.log"), "ab")
    ports = [free_port() for _ in range(args.processes)]
    ids, token = set_up(args.server, args.db, ports[0], log)
    servers = [Server(args.server, args.db, p, log) for p in ports]
    for s in servers:
        s.start()
    ledger = Ledger()
    open_stock(Client(ports[0], token), ids, ledger)

    def client(n):
        r = random.Random(args.seed * 100 + n)
        c = Client(ports[n % len(ports)], token)
        for seq in range(args.bills):
            number = f"L{n}-{seq}"
            post_bill(c, ledger, number, make_bill(ids, number, r))

    started = time.time()
    threads = [threading.Thread(target=client, args=(n,)) for n in range(args.clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.time() - started
    for s in servers:
        s.stop()
    failures = []
    check_books(args.db, ids, ledger, failures)
    model_check(args.db, ids, ledger, failures)
    refusals = len(ledger.refused)
    bad_refusals = [m for m in ledger.refused.values() if "库存不足" not in m]
    for m in bad_refusals[:5]:
        failures.append(f"unexpected refusal: {m}")
    for item in ledger.not_envelope + ledger.internal:
        failures.append(f"reply that is not a refusal: {item}")
    posts = args.clients * args.bills
    report(args, failures, processes=args.processes, clients=args.clients, bills=posts,
           acknowledged=len(ledger.acknowledged) - 1, refused=refusals,
           refused_share=f"{100.0 * refusals / posts:.1f}%", seconds=f"{elapsed:.1f}",
           bills_per_second=f"{posts / elapsed:.0f}", not_envelope=len(ledger.not_envelope),
           other_codes=len(ledger.internal))
    return failures


def report(args, failures, **figures):
    engine = "postgresql" if args.db.startswith("postgres") else "sqlite"
    text = " ".join(f"{k}={v}" for k, v in figures.items())
    print(f"{args.mode} {engine}: {text} violations={len(failures)}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["crash", "load"])
    parser.add_argument("server")
    parser.add_argument("--db", required=True)
    parser.add_argument("--kills", type=int, default=20)
    parser.add_argument("--clients", type=int)
    parser.add_argument("--processes", type=int, default=1)
    parser.add_argument("--bills", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    if args.clients is None:
        args.clients = 4 if args.mode == "crash" else 8
    args.work = tempfile.mkdtemp(prefix="zf-proof-")
    print(f"{args.mode}: seed {args.seed}, server log in {args.work}/server.log (removed if all holds)", flush=True)
    failures = run_crash(args) if args.mode == "crash" else run_load(args)
    for f in failures[:30]:
        print("  " + f)
    if failures:
        return 1
    # The server log is kept only when something failed.
    shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
