#!/usr/bin/env python3
"""Several `serve` processes behind haproxy on one PostgreSQL database, on loopback.

  cluster.py up SERVER
      Starts, in a temporary folder: a PostgreSQL cluster, the demo shop in it, three `serve`
      processes and haproxy balancing them (packaging/server/haproxy.cfg.sample with these ports
      filled in). Prints the address clients connect to and the demo password. Ctrl+C or SIGTERM
      stops all of it and removes the folder.

  cluster.py check SERVER [--clients 4] [--no-drain]
      The same cluster with a shop of its own instead of the demo shop; clients post bills and
      read lists through haproxy while the three processes are restarted one by one: each is set
      to drain in haproxy (runtime API), stopped with SIGTERM once haproxy has no request left on
      it, started again and set ready, and the next one waits until haproxy has it up again.
      Then every acknowledged bill must be stored whole, stock and money must match the
      acknowledged bills, and no client may have seen an error (a broken connection, a reply
      that is not the envelope, a failed read). --no-drain skips the drain step: haproxy learns
      of the stop from refused connections and its health checks.

Exit status 0 when every check holds.
"""
import argparse
import csv
import glob
import importlib.util
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "packaging", "server", "haproxy.cfg.sample")
BACKEND = "zhangfang_instances"

_spec = importlib.util.spec_from_file_location("books_proof", os.path.join(HERE, "books-proof.py"))
proof = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(proof)


class Stop(Exception):
    """SIGTERM or SIGINT: stop what was started."""


def on_signal(signum, frame):
    raise Stop()


def haproxy_config(ports, front, sock):
    """The sample's sections from "defaults" on, with this cluster's addresses, after a small global."""
    text = open(SAMPLE, encoding="utf-8").read()
    text = text[text.index("\ndefaults") + 1:]
    lines = [f"global\n    stats socket {sock} mode 600 level admin\n\n"]
    for line in text.splitlines(keepends=True):
        # No syslog here: haproxy's own messages go to the cluster's log file.
        if re.match(r"\s*(server|log|option httplog)\s", line):
            continue
        if re.match(r"\s*bind\s", line):
            line = f"    bind 127.0.0.1:{front}\n"
        lines.append(line)
    lines += [f"    server s{i + 1} 127.0.0.1:{p}\n" for i, p in enumerate(ports)]
    return "".join(lines)


class Cluster:
    def __init__(self, server, processes=3):
        self.server = server
        self.dir = tempfile.mkdtemp(prefix="zf-cluster-")
        self.procs = {}         # name -> Popen, everything started here
        self.pg_data = None
        self.ports = [proof.free_port() for _ in range(processes)]
        self.front = proof.free_port()
        self.sock = os.path.join(self.dir, "haproxy.sock")
        self.images = os.path.join(self.dir, "imgs")
        self.log = open(os.path.join(self.dir, "cluster.log"), "ab")
        self.run_as = ["runuser", "-u", "postgres", "--"] if os.getuid() == 0 else []

    def start_postgres(self):
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"), key=lambda p: [int(x) for x in re.findall(r"\d+", p)])
        if not bins:
            raise SystemExit("cluster: PostgreSQL is not installed")
        self.pg_bin = bins[-1]
        pg = os.path.join(self.dir, "pg")
        os.mkdir(pg)
        if self.run_as:
            shutil.chown(self.dir, "postgres")
            shutil.chown(pg, "postgres", "postgres")
        self.pg_data = os.path.join(pg, "data")
        port = proof.free_port()
        subprocess.run(self.run_as + [f"{self.pg_bin}/initdb", "-D", self.pg_data, "-U", "zf", "--auth=trust",
                                      "-E", "UTF8", "--locale=C.UTF-8"], check=True, stdout=self.log, stderr=self.log)
        subprocess.run(self.run_as + [f"{self.pg_bin}/pg_ctl", "-D", self.pg_data, "-l", os.path.join(pg, "server.log"),
                                      "-w", "-t", "60", "-o", f"-c listen_addresses=127.0.0.1 -p {port} -k {pg}",
                                      "start"], check=True, stdout=self.log, stderr=self.log)
        subprocess.run(self.run_as + [f"{self.pg_bin}/createdb", "-h", "127.0.0.1", "-p", str(port), "-U", "zf", "zf"],
                       check=True, stdout=self.log, stderr=self.log)
        self.db = f"postgresql://zf@127.0.0.1:{port}/zf"

    def start_serve(self, i):
        # A session of its own: a Ctrl+C in the terminal reaches this script, which stops the rest in order.
        self.procs[f"s{i + 1}"] = subprocess.Popen(
            [self.server, "serve", "--listen", f"127.0.0.1:{self.ports[i]}", "--db", self.db, "--images", self.images,
             "--quiet", "--drain-timeout", "10"],
            stdout=subprocess.DEVNULL, stderr=self.log, start_new_session=True)
        self.wait_healthy(self.ports[i], self.procs[f"s{i + 1}"])

    def wait_healthy(self, port, proc):
        deadline = time.time() + 30
        while time.time() < deadline:
            if proc.poll() is not None:
                raise SystemExit(f"cluster: a process exited with {proc.returncode}; see {self.dir}/cluster.log")
            try:
                reply = proof.Client(port).get("health")
                if reply.get("returnCode") == 10001:
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise SystemExit("cluster: a process did not answer /health")

    def start(self, prepare):
        """PostgreSQL, prepare(cluster) to fill it, then the processes and haproxy."""
        self.start_postgres()
        prepare(self)
        for i in range(len(self.ports)):
            self.start_serve(i)
        cfg = os.path.join(self.dir, "haproxy.cfg")
        with open(cfg, "w", encoding="utf-8") as f:
            f.write(haproxy_config(self.ports, self.front, self.sock))
        self.procs["haproxy"] = subprocess.Popen(["haproxy", "-db", "-f", cfg], stdout=self.log, stderr=self.log,
                                                 start_new_session=True)
        for i in range(len(self.ports)):
            self.wait_status(i, lambda s: s == "UP", 30)

    def admin(self, command):
        """One command of haproxy's runtime API; its answer."""
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(5)
        s.connect(self.sock)
        s.sendall(command.encode() + b"\n")
        out = b""
        while chunk := s.recv(65536):
            out += chunk
        s.close()
        return out.decode()

    def server_stat(self, i):
        """haproxy's row for process i: status, current sessions."""
        text = self.admin("show stat")
        rows = csv.DictReader(text.lstrip("# ").splitlines())
        for row in rows:
            if row["pxname"] == BACKEND and row["svname"] == f"s{i + 1}":
                return row
        raise SystemExit(f"cluster: haproxy does not list s{i + 1}")

    def wait_status(self, i, accept, limit):
        started = time.time()
        while time.time() - started < limit:
            if self.procs["haproxy"].poll() is not None:
                raise SystemExit(f"cluster: haproxy exited; see {self.dir}/cluster.log")
            try:
                if accept(self.server_stat(i)["status"]):
                    return time.time() - started
            except OSError:
                pass
            time.sleep(0.05)
        raise SystemExit(f"cluster: s{i + 1} is still {self.server_stat(i)['status']} after {limit} s")

    def stop(self, keep_log=False):
        # A second Ctrl+C must not cut the stopping short.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for name in ["haproxy"] + sorted(n for n in self.procs if n != "haproxy"):
            p = self.procs.get(name)
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.pg_data:
            subprocess.run(self.run_as + [f"{self.pg_bin}/pg_ctl", "-D", self.pg_data, "-m", "fast", "-w", "stop"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log.close()
        if keep_log:
            fd, kept = tempfile.mkstemp(prefix="zf-cluster-", suffix=".log")
            with os.fdopen(fd, "wb") as out, open(os.path.join(self.dir, "cluster.log"), "rb") as log:
                shutil.copyfileobj(log, out)
            print(f"cluster: the processes' messages are kept in {kept}", flush=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def demo_shop(cluster):
    cluster.password = secrets.token_urlsafe(9)
    subprocess.run([cluster.server, "demo", "--db", cluster.db, "--password-stdin", "--images", cluster.images],
                   input=cluster.password + "\n", text=True, check=True, stdout=subprocess.DEVNULL, stderr=cluster.log)


def run_up(args, cluster):
    cluster.start(demo_shop)
    print(f"""
  砾桥账房 on {len(cluster.ports)} processes behind haproxy
    address   http://127.0.0.1:{cluster.front}/
    店铺名称  演示店铺
    用户名    1
    密码      {cluster.password}
  processes on ports {', '.join(map(str, cluster.ports))}; database {cluster.db}
  Ctrl+C stops everything and removes {cluster.dir}
""", flush=True)
    while True:
        signal.pause()


def reader(port, token, ids, done, errors):
    """Reads the product list through haproxy until done; every failure is a client-visible error."""
    c = proof.Client(port, token)
    reads = 0
    while not done.is_set():
        try:
            r = c.post("getAllProduct.do", {"enterpriseId": ids["shop"], "data": "", "isValid": "1", "pageSize": "0"})
            ok = r["returnCode"] == 10001 and len(r["data"]) == proof.PRODUCTS
            if not ok:
                errors.append(f"product list: {str(r)[:200]}")
        except (OSError, proof.http.client.HTTPException) as e:
            errors.append(f"product list: {e!r}")
        reads += 1
    return reads


def rolling_restart(cluster, drain=True):
    """Restarts the processes one by one with SIGTERM; each is first drained in haproxy (unless
    not `drain`) and the next waits until haproxy has it up again. Returns, per process: name,
    drain time, time from SIGTERM to exit, time until haproxy had it out, time until back up,
    exit status."""
    restarts = []
    for i in range(len(cluster.ports)):
        name = f"s{i + 1}"
        proc = cluster.procs[name]
        t0 = time.time()
        if drain:
            cluster.admin(f"set server {BACKEND}/{name} state drain")
            cluster.wait_status(i, lambda s: s != "UP", 5)
            while int(cluster.server_stat(i)["scur"] or 0) > 0:
                time.sleep(0.02)
        t1 = time.time()
        proc.terminate()
        proc.wait(timeout=30)
        t2 = time.time()
        out = cluster.wait_status(i, lambda s: s.startswith("DOWN") or s == "MAINT", 10)
        cluster.start_serve(i)
        if drain:
            cluster.admin(f"set server {BACKEND}/{name} state ready")
        back = cluster.wait_status(i, lambda s: s == "UP", 30)
        restarts.append((name, t1 - t0, t2 - t1, out, back, proc.returncode))
        time.sleep(0.5)
    return restarts


def run_check(args, cluster):
    setup = {}

    def proof_shop(c):
        # The proof's own shop and master data, made through a process of its own before the cluster starts.
        setup["ids"], setup["token"] = proof.set_up(c.server, c.db, proof.free_port(), c.log)

    cluster.start(proof_shop)
    ids, token = setup["ids"], setup["token"]
    print(f"check: cluster in {cluster.dir}, haproxy on {cluster.front}, processes on {cluster.ports}", flush=True)
    ledger = proof.Ledger()
    proof.open_stock(proof.Client(cluster.front, token), ids, ledger)
    done = threading.Event()
    errors, reads = [], []

    def poster(n):
        rng = proof.random.Random(args.seed * 100 + n)
        c = proof.Client(cluster.front, token)
        seq = 0
        while not done.is_set():
            seq += 1
            number = f"R{n}-{seq}"
            # No retry: a bill without a reply is an error the client saw.
            proof.post_bill(c, ledger, number, proof.make_bill(ids, number, rng))

    threads = [threading.Thread(target=poster, args=(n,)) for n in range(args.clients)]
    threads += [threading.Thread(target=lambda: reads.append(reader(cluster.front, token, ids, done, errors)))
                for _ in range(max(1, args.clients // 2))]
    for t in threads:
        t.start()
    restarts = []
    try:
        time.sleep(1)
        restarts = rolling_restart(cluster, drain=not args.no_drain)
        time.sleep(1)
    finally:
        done.set()
        for t in threads:
            t.join()
    failures = []
    proof.check_books(cluster.db, ids, ledger, failures)
    proof.model_check(cluster.db, ids, ledger, failures)
    for number, message in ledger.refused.items():
        if "库存不足" not in message:
            failures.append(f"bill {number} refused: {message}")
    for name, drained, exited, out, back, code in restarts:
        print(f"  {name}: haproxy drained it in {drained:.2f} s, SIGTERM to exit {exited:.2f} s (status {code}), "
              f"out of haproxy {out:.2f} s after, back up {back:.2f} s after its restart", flush=True)
        if code != 0:
            failures.append(f"{name} exited with {code} after SIGTERM")
    broken = len(ledger.unanswered) + len(ledger.not_envelope) + len(ledger.internal) + len(errors)
    for item in list(ledger.not_envelope) + list(ledger.internal) + errors[:10]:
        failures.append(f"client saw: {item}")
    print(f"check{' (no drain step)' if args.no_drain else ''}: clients={args.clients} bill_posts={ledger.posts} "
          f"acknowledged={len(ledger.acknowledged) - 1} refused={len(ledger.refused)} reads={sum(reads)} "
          f"unanswered={len(ledger.unanswered)} client_errors={broken} violations={len(failures)}", flush=True)
    for f in failures[:30]:
        print("  " + f)
    return 1 if failures or broken else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["up", "check"])
    parser.add_argument("server")
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--no-drain", action="store_true")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    if not shutil.which("haproxy"):
        raise SystemExit("cluster: haproxy is not installed (apt-get install haproxy)")
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    cluster = Cluster(os.path.abspath(args.server))
    rc = 1
    try:
        rc = run_up(args, cluster) if args.mode == "up" else run_check(args, cluster)
    except Stop:
        rc = 0 if args.mode == "up" else 1
        print("cluster: stopping…", flush=True)
    finally:
        cluster.stop(keep_log=rc != 0)
    return rc


if __name__ == "__main__":
    sys.exit(main())
