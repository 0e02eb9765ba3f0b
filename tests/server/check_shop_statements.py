#!/usr/bin/env python3
"""Checks a PostgreSQL server log written with log_statement = all and
log_line_prefix = 'app=%a ': every statement the service sent that touches a table of a
shop's data names enterprise_id, so a database sharded by shop can send it to one node.

Only the service's own sessions are checked (application_name zhangfang-server); the tests'
set-up and checks run as zhangfang-harness. The exceptions, by name:
  - migrations: their sessions are named zhangfang-server-migrate while they run;
  - login look-ups: the shop by its name and the throttling by shop name and user number,
    before any shop is known (they read enterprises and login_*, which are not shop tables,
    and are listed here so that a change to them is seen).

Usage: check_shop_statements.py SERVER_LOG
Exit status 1 and each offending statement printed when one does not name the shop, or when the
log holds no statement of the service at all (logging was off: nothing would be checked).
"""

import re
import sys

SERVICE = "zhangfang-server"

SHOP_TABLES = {
    "users", "product_types", "suppliers", "customers", "warehouses", "pay_types", "products",
    "bills", "bill_lines", "stocks", "stock_records", "picture_uploads", "shop_barcode_counters",
}

# Statements that may touch a shop table without naming the shop, by name.
EXCEPTIONS = {
    "login: shop by name": re.compile(r"^SELECT .* FROM enterprises WHERE name = \$1$"),
    "login: throttling by shop name and user": re.compile(r"\blogin_(failures|locks)\b"),
}

# The cluster runs with lc_messages C (initdb --locale=C.UTF-8): English message words.
ENTRY = re.compile(r"^app=(?P<app>\S*) LOG:\s+(?:statement|execute [^:]*): (?P<sql>.*)$")
TOUCHES = re.compile(r"\b(?:FROM|JOIN|INTO|UPDATE)\s+(\w+)", re.IGNORECASE)


def entries(lines):
    """(application, statement) of each logged statement; continuation lines (a statement with
    line breaks) are joined to their statement."""
    current = None
    for line in lines:
        line = line.rstrip("\n")
        if line.startswith("app="):
            if current:
                yield current
            m = ENTRY.match(line)
            current = (m.group("app"), m.group("sql")) if m else None
        elif current:
            current = (current[0], current[1] + " " + line.strip())
    if current:
        yield current


def offending(statements):
    """The service's statements that touch a shop table without naming enterprise_id, and how
    many statements of the service there were."""
    found, seen = [], 0
    for app, sql in statements:
        if app != SERVICE:
            continue
        seen += 1
        if "enterprise_id" in sql:
            continue
        if not {t.lower() for t in TOUCHES.findall(sql)} & SHOP_TABLES:
            continue
        if any(p.search(sql) for p in EXCEPTIONS.values()):
            continue
        found.append(sql)
    return found, seen


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8", errors="replace") as log:
        found, seen = offending(entries(log))
    if seen == 0:
        print(f"check_shop_statements: no statement of {SERVICE} in {argv[1]}: was log_statement = all set?",
              file=sys.stderr)
        return 1
    distinct = sorted(set(found))
    for sql in distinct:
        print("statement without the shop (enterprise_id):\n  " + sql, file=sys.stderr)
    print(f"check_shop_statements: {seen} statements of the service, {len(distinct)} distinct without the shop")
    return 1 if distinct else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
