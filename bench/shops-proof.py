#!/usr/bin/env python3
"""Many shops on one PostgreSQL behind haproxy: seeded, loaded, disturbed and checked.

  shops-proof.py SERVER SEEDER [--shops 1000] [--products 200-2000] [--lines-per-shop 2000]
                 [--clients 200] [--seconds 60] [--figures 1,2,3] [--compare 10] [--smoke]

  1. A throw-away PostgreSQL cluster (bench/cluster.py) is seeded with SHOPS shops by SEEDER
     (zf_seed_shops: a year of purchases, sales, returns, payments and receipts per shop).
     With --compare K, a second database holds the first K of the same shops alone; a shop's
     stock page, product search and monthly summaries are timed on both, request by request,
     by one client (latency and server plus database CPU per request).
  2. For each process count of --figures, CLIENTS clients (each logged in to a random shop,
     one kept-alive connection through haproxy) run a mix for SECONDS: 70 % reads (stock page,
     product search, bill and party lists), 25 % purchase and sale bills and their returns,
     5 % reports. Bills/s, p50 and p99 latency of each request kind.
  3. The disturbed run, on all processes: one `serve` is killed with SIGKILL and restarted, then
     all are restarted one by one with SIGTERM after haproxy drained them. A bill without an
     answer (broken connection, or a reply that is not the envelope) is sent again under the
     same number until the service answers.
  4. Checks: every acknowledged bill is stored whole; in every shop each stock equals the sum of
     its movements and each movement starts where the one before ended, each account's money
     the signed sum of its bills; no reply outside the envelope except while the killed process
     was still in haproxy; every row a client read was its own shop's (ids of its records and
     bills, the shop number in names and bill numbers).

--smoke: 4 small shops, 12 clients, 2 processes, the disturbed run alone, and the seeder's two
ways (in memory then copied, and straight through the domain code) compared row by row on
SQLite. Exit status 0 when every check holds.
"""
import argparse
import http.client
import importlib.util
import json
import multiprocessing
import os
import random
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("cluster", os.path.join(HERE, "cluster.py"))
cluster_mod = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(cluster_mod)
proof = cluster_mod.proof
query = proof.query
MILLION = proof.MILLION

PASSWORD = "proof password 1"
SHOP_TABLES = ["enterprises", "users", "product_types", "suppliers", "customers", "warehouses", "pay_types",
               "products", "bills", "bill_lines", "stocks", "stock_records"]
ID_BLOCK = 100000
# Request kinds of the mix: (kind, share in percent).
READS = [("stock page", 25), ("product search", 25), ("bill list", 12), ("party list", 8)]
BILLS = [("purchase bill", 10), ("sale bill", 15)]
REPORTS = [("monthly summary", 3), ("monthly analysis", 2)]
MIX = READS + BILLS + REPORTS
SHOP_TAG = re.compile(r"店(\d{4})")
BILL_TAG = re.compile(r"^[A-Z]+(\d{4})-")


def tag(shop):
    return f"{shop:04d}"


def shop_name(shop):
    return "压测店铺" + tag(shop)


def seed(seeder, db, shops, args, first=1, direct=False):
    cmd = [seeder, "--db", db, "--shops", str(shops), "--first", str(first), "--products", args.products,
           "--lines-per-shop", str(args.lines_per_shop), "--threads", str(args.threads), "--password", PASSWORD]
    if direct:
        cmd += ["--direct", "1"]
    out = subprocess.run(cmd, capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit(f"shops-proof: seeding failed: {out.stderr.strip()[-2000:]}")
    return json.loads(out.stdout)


def compare_seeding(seeder, work, args):
    """The seeder's copy path writes what its direct path (the endpoints' domain code) writes."""
    a, b = os.path.join(work, "direct.db"), os.path.join(work, "copied.db")
    seed(seeder, "sqlite:" + a, 1, args, direct=True)
    seed(seeder, "sqlite:" + b, 2, args)
    failures = []
    with sqlite3.connect(a) as da, sqlite3.connect(b) as db:
        for table in SHOP_TABLES:
            cols = [r[1] for r in da.execute(f"PRAGMA table_info({table})")]

            def shifted(row):
                return tuple("" if c == "password_hash" else
                             v - ID_BLOCK if (c == "id" or c.endswith("_id")) and v else v for c, v in zip(cols, row))
            direct = [tuple("" if c == "password_hash" else v for c, v in zip(cols, r))
                      for r in da.execute(f"SELECT * FROM {table} ORDER BY id")]
            copied = [shifted(r) for r in db.execute(
                f"SELECT * FROM {table} WHERE id >= {ID_BLOCK} AND id < {2 * ID_BLOCK} ORDER BY id")]
            if not direct or direct != copied:
                failures.append(f"seeding: {table} copied differs from posted ({len(copied)} rows, {len(direct)})")
    return failures


class KeptClient:
    """One kept-alive connection, as a browser-like client keeps it; reconnects when it breaks.
    A connection left idle longer than the service keeps one (5 s) is not reused: the service
    may be closing it just as the next request goes out."""
    IDLE_LIMIT = 4.0

    def __init__(self, port, token=""):
        self.port, self.token, self.conn, self.used = port, token, None, 0.0

    def post(self, endpoint, fields, timeout=60):
        """(reply or None when the connection broke, status, seconds)."""
        body = urllib.parse.urlencode(fields)
        headers = {"Content-Type": "application/x-www-form-urlencoded"}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        t0 = time.perf_counter()
        if self.conn is not None and time.monotonic() - self.used > self.IDLE_LIMIT:
            self.close()
        try:
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
            self.conn.request("POST", "/" + endpoint + "?", body, headers)
            res = self.conn.getresponse()
            raw = res.read()
            self.used = time.monotonic()
            if res.getheader("Connection", "").lower() == "close":
                self.close()
        except (OSError, http.client.HTTPException):
            self.close()
            return None, 0, time.perf_counter() - t0
        elapsed = time.perf_counter() - t0
        try:
            reply = json.loads(raw)
            if not isinstance(reply, dict) or set(reply) != {"returnCode", "data"}:
                raise ValueError
        except ValueError:
            return {"returnCode": None, "data": raw[:120].decode("utf-8", "replace")}, res.status, elapsed
        return reply, res.status, elapsed

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def shop_records(db, shops):
    """What each shop owns, read from the database: ids by kind, and goods in stock to sell."""
    ids = ",".join(str(s * ID_BLOCK + 1) for s in shops)
    owned = {s * ID_BLOCK + 1: {"products": set(), "warehouses": [], "suppliers": [], "customers": [],
                                "accounts": [], "stock": {}, "nums": []} for s in shops}
    for table, key in [("products", "products"), ("warehouses", "warehouses"), ("suppliers", "suppliers"),
                       ("customers", "customers"), ("pay_types", "accounts")]:
        for shop, rid in query(db, f"SELECT enterprise_id, id FROM {table} WHERE enterprise_id IN ({ids}) ORDER BY id"):
            o = owned[int(shop)][key]
            o.add(int(rid)) if isinstance(o, set) else o.append(int(rid))
    for shop, num in query(db, f"SELECT enterprise_id, num FROM products WHERE enterprise_id IN ({ids})"):
        owned[int(shop)]["nums"].append(num)
    for shop, wh, product, price in query(db, f"""
            SELECT s.enterprise_id, s.warehouse_id, s.product_id, p.sale_price FROM stocks s
            JOIN products p ON p.id = s.product_id
            WHERE s.enterprise_id IN ({ids}) AND s.quantity > 30000000"""):
        owned[int(shop)]["stock"].setdefault(int(wh), []).append((int(product), int(price)))
    return owned


def money_text(millionths):
    return str(Decimal(millionths) / MILLION)


class Worker:
    """One client: logs in to its shop and runs the mix until `deadline`, checking what it reads."""

    def __init__(self, port, shop, owned, run, n, seed):
        self.port, self.shop, self.owned, self.run, self.n = port, shop, owned, run, n
        self.rng = random.Random(seed)
        self.tag = tag(shop)
        self.shop_id = shop * ID_BLOCK + 1
        self.latency = {}        # kind -> [seconds]
        self.errors = []         # (time, kind, what): replies outside the envelope, broken connections
        self.foreign = []        # rows of another shop
        self.bill_ids = set()    # bill ids read, checked against the shop's bills afterwards
        self.bills = {}          # number -> (kind, lines, actual, account) as sent
        self.acknowledged, self.refused, self.unanswered = set(), {}, set()
        self.codes = {}          # kind -> {code: count} of envelope replies other than 10001
        self.resent = 0
        self.seq = 0

    def login(self, token, user):
        self.client = KeptClient(self.port, token)
        self.user = user

    def check_rows(self, kind, data):
        if not isinstance(data, list):
            return
        own = self.owned
        for row in data:
            for key, value in row.items():
                text = str(value)
                if key in ("productId",) and value not in ("", 0, "0") and int(value) not in own["products"]:
                    self.foreign.append(f"{kind}: product {value} of another shop")
                elif key in ("warehouseId",) and value not in ("", 0, "0") and int(value) not in own["warehouses"]:
                    self.foreign.append(f"{kind}: warehouse {value} of another shop")
                elif key in ("supplierId",) and value not in ("", 0, "0") and int(value) not in own["suppliers"]:
                    self.foreign.append(f"{kind}: supplier {value} of another shop")
                elif key in ("customerId", "customerID") and value not in ("", 0, "0") and \
                        int(value) not in own["customers"]:
                    self.foreign.append(f"{kind}: customer {value} of another shop")
                elif key in ("purchaseId", "saleId", "billId") and value not in ("", 0, "0"):
                    self.bill_ids.add(int(value))
                elif key in ("purchaseNum", "saleNum", "billNum"):
                    m = BILL_TAG.match(text)
                    if m and m.group(1) != self.tag:
                        self.foreign.append(f"{kind}: bill {text} of another shop")
                for m in SHOP_TAG.finditer(text):
                    if m.group(1) != self.tag:
                        self.foreign.append(f"{kind}: {key} {text} of another shop")

    def timed(self, kind, endpoint, fields):
        reply, status, seconds = self.client.post(endpoint, fields)
        self.latency.setdefault(kind, []).append(seconds)
        if reply is None:
            self.errors.append((time.time(), kind, "connection broke"))
        elif reply["returnCode"] is None:
            self.errors.append((time.time(), kind, f"HTTP {status}: {reply['data'][:60]}"))
        elif reply["returnCode"] != 10001:
            codes = self.codes.setdefault(kind, {})
            codes[reply["returnCode"]] = codes.get(reply["returnCode"], 0) + 1
        return reply

    def read(self, kind):
        o, rng, shop = self.owned, self.rng, str(self.shop_id)
        if kind == "stock page":
            fields = {"enterpriseId": shop, "warehouseId": str(rng.choice(o["warehouses"])), "data": ""}
            endpoint = "getAllStock.do"
        elif kind == "product search":
            fields = {"enterpriseId": shop, "data": rng.choice(o["nums"])[:4], "isValid": "1", "pageSize": "0",
                      "supplierId": "0"}
            endpoint = "getAllProduct.do"
        elif kind == "bill list":
            sale = rng.random() < 0.5
            endpoint = "getAllSale.do" if sale else "getAllPurchase.do"
            fields = {"enterpriseId": shop, "data": ("XSRK" if sale else "CGRK") + self.tag + "-" +
                      str(rng.randint(1, 9)) + str(rng.randint(0, 9)), "saleType" if sale else "purchaseType": "0"}
        elif kind == "party list":
            party = rng.choice(["Supplier", "Customer", "Warehouse", "PayType"])
            endpoint = f"getAll{party}.do"
            fields = {"enterpriseId": shop, "data": "", "isValid": "1", "pageSize": "0"}
        elif kind == "monthly summary":
            month = rng.randint(1, 12)
            endpoint = "getProductChangeList.do"
            fields = {"enterpriseId": shop, "warehouseId": str(rng.choice(o["warehouses"])),
                      "startDate": f"2026-{month:02d}-01", "endDate": f"2026-{month:02d}-28"}
        else:
            month = rng.randint(1, 12)
            endpoint = "getBusinessAnalysis.do"
            fields = {"enterpriseId": shop, "startDate": f"2026-{month:02d}-01", "endDate": f"2026-{month:02d}-28",
                      "view": "product", "top": "20"}
        reply = self.timed(kind, endpoint, fields)
        if reply and reply["returnCode"] == 10001:
            self.check_rows(kind, reply["data"])

    def make_bill(self, kind):
        o, rng = self.owned, self.rng
        self.seq += 1
        number = f"LD{self.tag}-{self.run}-{self.n}-{self.seq}"
        sale = kind == "sale bill"
        back = rng.random() < 0.1
        wh = rng.choice([w for w in o["warehouses"] if o["stock"].get(w)] or o["warehouses"])
        goods = o["stock"].get(wh) or [(p, 1000000) for p in sorted(o["products"])[:20]]
        lines = []
        for product, price in rng.sample(goods, min(len(goods), rng.randint(1, 8))):
            q = rng.randint(1, 5)
            lines.append((product, q, price if sale else price * 7 // 10 // 10000 * 10000))
        payable = sum(q * price for _, q, price in lines)
        actual = rng.choice([0, payable // 2 // 10000 * 10000, payable])
        account = rng.choice(o["accounts"]) if actual else 0
        p = "sale" if sale else "purchase"
        details = [{"productId": str(prod), p + "Quantity": str(q), p + "Price": money_text(price)}
                   for prod, q, price in lines]
        fields = {p + "Num": number, p + "Date": f"2026-12-{rng.randint(1, 28):02d} 12:00:00",
                  ("customerId" if sale else "supplierId"): str(rng.choice(o["customers" if sale else "suppliers"])),
                  p + "Type": "-1" if back else "1", "warehouseId": str(wh), "userId": self.user,
                  "payTypeId": str(account), "payableSum": money_text(payable), "actualSum": money_text(actual),
                  "balanceSum": money_text(payable - actual), "comment": "", "enterpriseId": str(self.shop_id),
                  p + "Details": json.dumps(details)}
        wire_kind = (4 if back else 3) if sale else (2 if back else 1)
        return number, "addSaleBill.do" if sale else "addPurchaseBill.do", fields, \
            (wire_kind, [(prod, q * MILLION) for prod, q, _ in lines], actual, account)

    def bill(self, kind, stop):
        number, endpoint, fields, sent = self.make_bill(kind)
        self.bills[number] = sent
        while True:
            reply = self.timed(kind, endpoint, fields)
            if reply is not None and reply["returnCode"] not in (None, 10009):
                break
            # No answer in the envelope, or "busy" (nothing ran): the same bill again, same number.
            self.unanswered.add(number)
            if stop():
                return
            self.resent += 1
            time.sleep(0.05)
        self.unanswered.discard(number)
        if reply["returnCode"] == 10001:
            self.acknowledged.add(number)
        else:
            self.refused[number] = (reply["returnCode"], str(reply["data"])[:100])

    def loop(self, over, hard_stop):
        kinds, weights = [k for k, _ in MIX], [w for _, w in MIX]
        while not over():
            kind = self.rng.choices(kinds, weights)[0]
            if kind.endswith("bill"):
                self.bill(kind, hard_stop)
            else:
                self.read(kind)
        self.client.close()

    def result(self):
        return {k: getattr(self, k) for k in ("shop", "latency", "errors", "foreign", "bill_ids", "bills",
                                              "acknowledged", "refused", "unanswered", "codes", "resent")}


def log_in(port, shops):
    """One login per shop, two at a time: every client comes through haproxy from one address,
    and the service bounds password checks per address (a login told "busy" counts towards the
    lock-out). Clients of one shop share its token. {shop: (token, user id)}."""
    logins, lock = {}, threading.Lock()
    todo = list(shops)

    def one():
        c = KeptClient(port)
        while True:
            with lock:
                if not todo:
                    return
                shop = todo.pop()
            for attempt in range(4):
                r, _, _ = c.post("loginByUserNum.do", {"enterpriseName": shop_name(shop), "userNum": "1",
                                                       "passWord": PASSWORD})
                if r and r["returnCode"] == 10001:
                    with lock:
                        logins[shop] = (r["data"]["token"], str(r["data"]["userId"]))
                    break
                time.sleep(1 + attempt)
            else:
                raise SystemExit(f"shops-proof: {shop_name(shop)} cannot log in: {r}")

    threads = [threading.Thread(target=one) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if len(logins) != len(shops):
        raise SystemExit("shops-proof: not every shop could log in")
    return logins


def client_process(port, jobs, owned, logins, run, seconds, start, stop, out):
    """Runs a share of the clients as threads; a few processes keep the client side off one GIL.
    Says so on `out` when ready and starts when `start` is set."""
    workers = [Worker(port, shop, owned[shop * ID_BLOCK + 1], run, n, seed) for n, shop, seed in jobs]
    for w in workers:
        w.login(*logins[w.shop])
    out.put("ready")
    start.wait()
    deadline = time.time() + seconds
    # After the end a bill still without an answer keeps being sent for up to a minute.
    ended = []

    def over():
        if not ended and (time.time() > deadline or stop.is_set()):
            ended.append(time.time())
        return bool(ended)
    hard = lambda: over() and time.time() > ended[0] + 60
    threads = [threading.Thread(target=w.loop, args=(over, hard)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out.put([w.result() for w in workers])


def cpu_of(pids):
    """User + system seconds of processes (and their children counted at exit)."""
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    for pid in pids:
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / tick
        except (OSError, IndexError):
            pass
    return total


def postgres_pids(pg_data):
    """The postmaster and its backends."""
    try:
        master = int(open(os.path.join(pg_data, "postmaster.pid")).readline())
    except (OSError, ValueError):
        return []
    pids = [master]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[1]) == master:
                    pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return pids


def serve_pids(cluster):
    return [p.pid for name, p in cluster.procs.items() if name != "haproxy" and p.poll() is None]


def run_load(cluster, shops_in_use, owned, logins, run, args, clients, seconds, during=None):
    """CLIENTS clients through haproxy for SECONDS, or while `during()` runs and a second after.
    Merged results."""
    rng = random.Random(args.seed * 7 + run)
    jobs = [(n, rng.choice(shops_in_use), args.seed * 1000 + run * 10000 + n) for n in range(clients)]
    procs_n = max(1, min(args.client_processes, clients))
    out, start, stop = multiprocessing.Queue(), multiprocessing.Event(), multiprocessing.Event()
    procs = [multiprocessing.Process(target=client_process, args=(
        cluster.front, jobs[i::procs_n], owned, logins, run, seconds if not during else 3600, start, stop, out)) for i in range(procs_n)]
    for p in procs:
        p.start()
    for _ in procs:
        if out.get() != "ready":
            raise SystemExit("shops-proof: a client process did not start")
    start.set()
    pg = postgres_pids(cluster.pg_data)
    cpu0 = cpu_of(serve_pids(cluster)), cpu_of(pg)
    t0 = time.time()
    events = []
    if during:
        events = during()
        time.sleep(0.5)
        stop.set()
    results = []
    for _ in procs:
        results += out.get()
    wall = time.time() - t0
    cpu1 = cpu_of(serve_pids(cluster)), cpu_of(postgres_pids(cluster.pg_data))
    for p in procs:
        p.join()
    return {"results": results, "wall": min(wall, seconds) if not during else wall, "events": events,
            "serve_cpu": cpu1[0] - cpu0[0], "pg_cpu": cpu1[1] - cpu0[1]}


def percentile(values, q):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def figures(load, seconds):
    """Per kind: count, p50, p99 (ms); bills/s acknowledged."""
    kinds = {}
    for r in load["results"]:
        for kind, values in r["latency"].items():
            kinds.setdefault(kind, []).extend(values)
    acknowledged = sum(len(r["acknowledged"]) for r in load["results"])
    requests = sum(len(v) for v in kinds.values())
    # Restarted processes take their CPU time with them: no CPU figure for the disturbed run.
    cpu = float("nan") if load["events"] else (load["serve_cpu"] + load["pg_cpu"]) * 1000 / max(1, requests)
    return {"kinds": {k: (len(v), percentile(v, 0.5) * 1000, percentile(v, 0.99) * 1000) for k, v in kinds.items()},
            "bills_per_s": acknowledged / seconds, "requests_per_s": requests / seconds, "cpu_ms_per_request": cpu}


def print_figures(title, f):
    cpu = f["cpu_ms_per_request"]
    print(f"  {title}: {f['requests_per_s']:.0f} requests/s, {f['bills_per_s']:.1f} bills/s acknowledged" +
          ("" if cpu != cpu else f", {cpu:.2f} ms CPU (serve + PostgreSQL) per request"), flush=True)
    for kind, _ in MIX:
        if kind in f["kinds"]:
            n, p50, p99 = f["kinds"][kind]
            print(f"    {kind:17s} n={n:6d}  p50 {p50:7.1f} ms  p99 {p99:7.1f} ms", flush=True)


def compare_sizes(args, cluster, small_db, big_db, shops):
    """The same shops' pages on a database of `shops` shops and on the full one, request by request."""
    log = cluster.log
    servers = [proof.Server(args.server, db, proof.free_port(), log) for db in (small_db, big_db)]
    for s in servers:
        s.start()
    try:
        pg = postgres_pids(cluster.pg_data)
        samples = {}
        workers = []
        for s in servers:
            row = []
            logins = log_in(s.port, range(1, shops + 1))
            for shop in range(1, shops + 1):
                owned = shop_records(small_db, [shop])[shop * ID_BLOCK + 1]
                w = Worker(s.port, shop, owned, 0, 0, args.seed + shop)
                w.login(*logins[shop])
                row.append(w)
            workers.append(row)
        kinds = ["stock page", "product search", "monthly summary", "monthly analysis"]
        cpu = {(i, k): 0.0 for i in range(2) for k in kinds}
        for rnd in range(args.compare_rounds):
            for shop in range(shops):
                for kind in kinds:
                    for i in (0, 1):
                        w = workers[i][shop]
                        w.rng = random.Random(rnd * 1000 + shop)  # the same request on both
                        pids = [servers[i].proc.pid] + pg
                        c0 = cpu_of(pids)
                        w.read(kind)
                        cpu[(i, kind)] += cpu_of(pids) - c0
        failures = []
        print(f"  one client, {shops} shops × {args.compare_rounds} rounds, database of {shops} shops "
              f"vs {args.shops} shops (p50 latency; CPU of serve + PostgreSQL per request):", flush=True)
        for kind in kinds:
            p = [percentile(sum((w.latency.get(kind, []) for w in workers[i]), []), 0.5) * 1000 for i in (0, 1)]
            n = sum(len(w.latency.get(kind, [])) for w in workers[0])
            c = [cpu[(i, kind)] * 1000 / max(1, n) for i in (0, 1)]
            ratio = p[1] / p[0] if p[0] else float("nan")
            print(f"    {kind:17s} {p[0]:7.2f} ms vs {p[1]:7.2f} ms (×{ratio:.2f}); CPU {c[0]:.2f} vs {c[1]:.2f} ms",
                  flush=True)
            samples[kind] = (p, c)
            # CPU is the steadier figure on a shared machine; both beyond 1.5× is a finding.
            if ratio > 1.5 and c[0] and c[1] / c[0] > 1.5:
                failures.append(f"{kind}: {p[1]:.2f} ms with {args.shops} shops, {p[0]:.2f} ms with {shops}")
        for i, row in enumerate(workers):
            db = "small" if i == 0 else "full"
            for w in row:
                failures += [f"{db} database: {f}" for f in w.foreign]
                failures += [f"{db} database: {kind}: {what}" for _, kind, what in w.errors]
                failures += [f"{db} database: {kind}: {n} replies with code {code}"
                             for kind, codes in w.codes.items() for code, n in codes.items()]
        return failures
    finally:
        for s in servers:
            s.stop()


def chaos(cluster, report):
    """During the disturbed run: SIGKILL one process and restart it, then a rolling restart."""
    def during():
        events = []
        time.sleep(1.5)
        proc = cluster.procs["s1"]
        killed = time.time()
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
        out = cluster.wait_status(0, lambda s: s.startswith("DOWN"), 10)
        cluster.start_serve(0)
        back = cluster.wait_status(0, lambda s: s == "UP", 30)
        events.append(("kill", killed, time.time()))
        report.append(f"  s1 killed: out of haproxy {out:.2f} s after, back up {back:.2f} s after its restart")
        time.sleep(0.5)
        for name, drained, exited, out, back, code in cluster_mod.rolling_restart(cluster):
            report.append(f"  {name}: drained in {drained:.2f} s, SIGTERM to exit {exited:.2f} s (status {code}), "
                          f"back up {back:.2f} s after its restart")
            if code != 0:
                report.append(f"FAIL {name} exited with {code} after SIGTERM")
        return events
    return during


def check_books(db, loads, failures):
    """Every acknowledged bill whole; stock = Σ movements and each movement chained; money = Σ bills."""
    sent, acknowledged, refused = {}, set(), {}
    shop_of = {}
    for load in loads:
        for r in load["results"]:
            for number, bill in r["bills"].items():
                sent[number] = bill
                shop_of[number] = r["shop"]
            acknowledged |= r["acknowledged"]
            refused.update(r["refused"])
            for number in r["unanswered"]:
                failures.append(f"bill {number} never answered")
    stored = {}
    for num, shop, btype, actual, account, lines, moves in query(db, """
            SELECT b.bill_num, b.enterprise_id, b.bill_type, b.actual_sum, b.pay_type_id,
                   (SELECT COUNT(*) FROM bill_lines l WHERE l.bill_id = b.id),
                   (SELECT COUNT(*) FROM stock_records r WHERE r.bill_id = b.id AND r.enterprise_id = b.enterprise_id)
            FROM bills b WHERE b.bill_num LIKE 'LD%'"""):
        stored[num] = (int(shop), int(btype), int(actual), int(account), int(lines), int(moves))
    for number in acknowledged:
        if number not in stored:
            failures.append(f"acknowledged bill {number} is missing")
            continue
        shop, btype, actual, account, nlines, nmoves = stored[number]
        kind, lines, sent_actual, sent_account = sent[number]
        if (shop, btype, actual, account) != (shop_of[number] * ID_BLOCK + 1, kind, sent_actual, sent_account):
            failures.append(f"bill {number} stored as {stored[number][:4]}, sent {kind} {sent_actual} {sent_account}")
        if nlines != len(lines) or nmoves != len(lines):
            failures.append(f"bill {number}: {nlines} lines, {nmoves} movements, sent {len(lines)}")
    for number in stored:
        if number not in acknowledged:
            failures.append(f"bill {number} stored but not acknowledged ({refused.get(number)})")
    for number, (code, message) in refused.items():
        if code != 10005 or "库存不足" not in message:
            failures.append(f"bill {number} refused: {code} {message}")
    for row in query(db, """
            SELECT s.enterprise_id, s.warehouse_id, s.product_id, s.quantity, COALESCE(m.moved, 0)
            FROM stocks s LEFT JOIN (SELECT warehouse_id, product_id, SUM(change_quantity) AS moved
                                     FROM stock_records GROUP BY warehouse_id, product_id) m
              ON m.warehouse_id = s.warehouse_id AND m.product_id = s.product_id
            WHERE s.quantity <> COALESCE(m.moved, 0) LIMIT 20"""):
        failures.append(f"shop {row[0]}: stock of product {row[2]} in warehouse {row[1]} is {row[3]}, "
                        f"its movements sum to {row[4]}")
    for row in query(db, """
            SELECT enterprise_id, id, old_quantity, before FROM (
              SELECT enterprise_id, id, old_quantity,
                     COALESCE(SUM(change_quantity) OVER (PARTITION BY warehouse_id, product_id ORDER BY id
                              ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS before
              FROM stock_records) r
            WHERE old_quantity <> before LIMIT 20"""):
        failures.append(f"shop {row[0]}: movement {row[1]} starts at {row[2]}, the ones before end at {row[3]}")
    cases = " ".join(f"WHEN {k} THEN {s}" for k, s in proof.MONEY_SIGN.items())
    for row in query(db, f"""
            SELECT p.enterprise_id, p.id, p.money, COALESCE(b.booked, 0) FROM pay_types p
            LEFT JOIN (SELECT pay_type_id, SUM(CASE bill_type {cases} ELSE 0 END * actual_sum) AS booked
                       FROM bills GROUP BY pay_type_id) b ON b.pay_type_id = p.id
            WHERE p.money <> COALESCE(b.booked, 0) LIMIT 20"""):
        failures.append(f"shop {row[0]}: account {row[1]} holds {row[2]}, its bills sum to {row[3]}")
    orphans = query(db, """SELECT (SELECT COUNT(*) FROM bill_lines l WHERE NOT EXISTS
                                     (SELECT 1 FROM bills b WHERE b.id = l.bill_id)),
                                  (SELECT COUNT(*) FROM stock_records r WHERE NOT EXISTS
                                     (SELECT 1 FROM bills b WHERE b.id = r.bill_id AND b.enterprise_id = r.enterprise_id))""")[0]
    if orphans != ["0", "0"]:
        failures.append(f"lines or movements without their shop's bill: {orphans}")


def check_isolation(db, loads, failures):
    """No client read a row of another shop: named ids and tags checked as read, bill ids here."""
    read = {}
    for load in loads:
        for r in load["results"]:
            failures += r["foreign"][:10]
            read.setdefault(r["shop"] * ID_BLOCK + 1, set()).update(r["bill_ids"])
    pairs = [(shop, bill) for shop, bills in read.items() for bill in bills]
    for i in range(0, len(pairs), 5000):
        chunk = pairs[i:i + 5000]
        values = ",".join(f"({s},{b})" for s, b in chunk)
        for shop, bill in query(db, f"""SELECT v.shop, v.bill FROM (VALUES {values}) AS v(shop, bill)
                                        WHERE NOT EXISTS (SELECT 1 FROM bills b WHERE b.id = v.bill
                                                          AND b.enterprise_id = v.shop)"""):
            failures.append(f"shop {shop} read bill {bill}, which is not its own")
    return len(pairs)


def check_envelope(load, failures):
    """Replies outside the envelope count only while the killed process was in haproxy."""
    kill_windows = [(start, end + 1) for what, start, end in load["events"] if what == "kill"]
    allowed = 0
    for r in load["results"]:
        for at, kind, what in r["errors"]:
            if any(start <= at <= end for start, end in kill_windows):
                allowed += 1
            else:
                failures.append(f"{kind}: {what} at {time.strftime('%H:%M:%S', time.localtime(at))}")
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server")
    parser.add_argument("seeder")
    parser.add_argument("--shops", type=int, default=1000)
    parser.add_argument("--products", default="200-2000")
    parser.add_argument("--lines-per-shop", type=int, default=2000)
    parser.add_argument("--threads", type=int, default=2, help="seeding threads")
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--client-processes", type=int, default=4)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--figures", default="1,2,3", help="process counts to measure ('' for none)")
    parser.add_argument("--compare", type=int, default=10, help="shops of the small database (0: no comparison)")
    parser.add_argument("--compare-rounds", type=int, default=20)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--seed", type=int, default=26)
    args = parser.parse_args()
    if args.smoke:
        args.shops, args.products, args.lines_per_shop, args.clients = 4, "20-40", 150, 12
        args.client_processes, args.seconds, args.figures, args.compare = 2, 6, "", 0
    args.server, args.seeder = os.path.abspath(args.server), os.path.abspath(args.seeder)
    processes = 2 if args.smoke else 3
    failures = []
    work = tempfile.mkdtemp(prefix="zf-shops-")
    seeding_compared = []

    def compare():
        try:
            seeding_compared.extend(compare_seeding(args.seeder, work, args))
        except (SystemExit, Exception) as e:
            seeding_compared.append(f"seeding compared: {e}")
    comparing = threading.Thread(target=compare)
    if args.smoke:
        comparing.start()  # meanwhile the cluster starts
    signal.signal(signal.SIGTERM, cluster_mod.on_signal)
    signal.signal(signal.SIGINT, cluster_mod.on_signal)
    cluster = cluster_mod.Cluster(args.server, processes)
    rc = 1
    try:
        seeded = {}

        def prepare(c):
            base = c.db.rsplit("/", 1)[0]
            t0 = time.time()
            seeded["big"] = seed(args.seeder, c.db, args.shops, args)
            print(f"seeded {args.shops} shops in {time.time() - t0:.0f} s: {json.dumps(seeded['big'])} "
                  f"(load average {os.getloadavg()[0]:.1f})", flush=True)
            if args.compare:
                subprocess.run(c.run_as + [f"{c.pg_bin}/createdb", "-h", "127.0.0.1", "-p", base.rsplit(":", 1)[1],
                                           "-U", "zf", "zf_small"], check=True, stdout=c.log, stderr=c.log)
                seeded["small_db"] = base + "/zf_small"
                seeded["small"] = seed(args.seeder, seeded["small_db"], args.compare, args)
            query(c.db, "ANALYZE")

        cluster.start(prepare)
        print(f"cluster: haproxy on {cluster.front}, processes on {cluster.ports}", flush=True)
        if args.compare:
            query(seeded["small_db"], "ANALYZE")
            failures += compare_sizes(args, cluster, seeded["small_db"], cluster.db, args.compare)
        rng = random.Random(args.seed)
        in_use = sorted(rng.sample(range(1, args.shops + 1), min(args.shops, args.clients)))
        owned = shop_records(cluster.db, in_use)
        t0 = time.time()
        logins = log_in(cluster.front, in_use)
        print(f"logged in to {len(in_use)} shops in {time.time() - t0:.1f} s", flush=True)
        loads = []
        run = 0
        for count in [int(x) for x in args.figures.split(",") if x]:
            run += 1
            for i in range(len(cluster.ports)):
                cluster.admin(f"set server {cluster_mod.BACKEND}/s{i + 1} state {'ready' if i < count else 'maint'}")
            load = run_load(cluster, in_use, owned, logins, run, args, args.clients, args.seconds)
            loads.append(load)
            print_figures(f"{count} process{'es' if count > 1 else ''} behind haproxy, {args.clients} clients, "
                          f"{args.seconds:.0f} s (load average {os.getloadavg()[0]:.1f})",
                          figures(load, args.seconds))
            failures += [f"{count} processes: {f}" for f in check_envelope_list(load)]
        for i in range(len(cluster.ports)):
            cluster.admin(f"set server {cluster_mod.BACKEND}/s{i + 1} state ready")
            cluster.wait_status(i, lambda s: s == "UP", 30)
        report = []
        run += 1
        load = run_load(cluster, in_use, owned, logins, run, args, args.clients, 0, during=chaos(cluster, report))
        loads.append(load)
        for line in report:
            print(line, flush=True)
            if line.startswith("FAIL"):
                failures.append(line)
        print_figures(f"disturbed run, {processes} processes, {args.clients} clients", figures(load, load["wall"]))
        allowed = check_envelope(load, failures)
        if args.smoke:
            comparing.join()
            failures += seeding_compared
        check_books(cluster.db, loads, failures)
        bills_read = check_isolation(cluster.db, loads, failures)
        acknowledged = sum(len(r["acknowledged"]) for l in loads for r in l["results"])
        resent = sum(r["resent"] for l in loads for r in l["results"])
        refused = sum(len(r["refused"]) for l in loads for r in l["results"])
        other = {}
        for l in loads:
            for r in l["results"]:
                for kind, codes in r["codes"].items():
                    for code, n in codes.items():
                        if code not in (10005,):
                            other[(kind, code)] = other.get((kind, code), 0) + n
        for (kind, code), n in other.items():
            # A search that finds nothing answers 10003 (nothing found); 10009 is "busy, nothing
            # ran, send again" (a process stopping or at its bound): the envelope, not a fault.
            if code == 10009:
                print(f"  {kind}: {n} replies 10009 (busy, sent again if a bill)", flush=True)
            elif code != 10003:
                failures.append(f"{kind}: {n} replies with code {code}")
        print(f"checks: shops={args.shops} clients={args.clients} acknowledged={acknowledged} refused={refused} "
              f"resent={resent} outside_envelope_while_killed={allowed} bill_ids_read={bills_read} "
              f"violations={len(failures)}", flush=True)
        groups = {}
        for f in failures:
            groups.setdefault(re.sub(r"\d+", "N", f)[:90], []).append(f)
        for items in groups.values():
            print(f"  {len(items):5d} × {items[0]}", flush=True)
        if args.smoke and not failures:
            failures += checks_see_faults(cluster.db, loads)
        rc = 1 if failures else 0
    except cluster_mod.Stop:
        print("shops-proof: stopping…", flush=True)
    finally:
        cluster.stop(keep_log=rc != 0)
        subprocess.run(["rm", "-rf", work])
    return rc


def checks_see_faults(db, loads):
    """The checks themselves: a stock moved without a movement, money without a bill and an
    acknowledged bill missing a line must each be reported."""
    query(db, """UPDATE stocks SET quantity = quantity + 1 WHERE id = (SELECT MIN(id) FROM stocks);
                 UPDATE pay_types SET money = money + 1 WHERE id = (SELECT MIN(id) FROM pay_types);
                 DELETE FROM bill_lines WHERE id = (SELECT MAX(l.id) FROM bill_lines l JOIN bills b
                                                    ON b.id = l.bill_id WHERE b.bill_num LIKE 'LD%')""")
    found = []
    check_books(db, loads, found)
    wanted = ["stock of product", "account", "lines,"]
    return [f"the checks missed a broken {w.rstrip(',')}" for w in wanted if not any(w in f for f in found)]


def check_envelope_list(load):
    failures = []
    check_envelope(load, failures)
    return failures


if __name__ == "__main__":
    sys.exit(main())
