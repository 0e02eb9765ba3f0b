#!/usr/bin/env python3
"""The statement-log check: which logged statements it finds, and which it lets pass."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_shop_statements as check  # noqa: E402

LOG = """\
app=zhangfang-server LOG:  execute st_4: SELECT 1 FROM bills WHERE id = $1
app=zhangfang-server DETAIL:  parameters: $1 = '3'
app=zhangfang-server LOG:  execute <unnamed>: UPDATE stocks SET quantity = $1
\tWHERE id = $2
app=zhangfang-server LOG:  execute <unnamed>: SELECT p.name FROM products p WHERE p.enterprise_id = $1
app=zhangfang-server LOG:  execute <unnamed>: INSERT INTO bill_lines (bill_id) VALUES ($1)
app=zhangfang-server DETAIL:  parameters: $1 = 'enterprise_id
\t第二行'
app=zhangfang-server LOG:  execute st_1: SELECT CAST(id AS TEXT), name, phone, address FROM enterprises WHERE name = $1
app=zhangfang-server LOG:  execute <unnamed>: SELECT locked_until FROM login_locks WHERE shop_name = $1
app=zhangfang-server LOG:  statement: BEGIN
app=zhangfang-server-migrate LOG:  statement: UPDATE bill_lines SET enterprise_id = 0
app=zhangfang-harness LOG:  statement: SELECT COUNT(*) FROM bills
"""


class CheckShopStatementsTest(unittest.TestCase):
    def test_finds_the_service_statements_without_the_shop_and_nothing_else(self):
        found, seen = check.offending(check.entries(LOG.splitlines(True)))
        self.assertEqual(seen, 7)
        self.assertEqual(found, [
            "SELECT 1 FROM bills WHERE id = $1",
            "UPDATE stocks SET quantity = $1 WHERE id = $2",
            # a parameter value naming the column is not the statement naming it
            "INSERT INTO bill_lines (bill_id) VALUES ($1)",
        ])


if __name__ == "__main__":
    unittest.main()
