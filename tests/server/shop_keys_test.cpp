// Every table of a shop's data carries the shop and is keyed by it: an older database migrates
// with its books intact, and PostgreSQL's catalog holds the keys a sharded database needs.
#include "server_env.h"

#include "domain/bookkeeping.h"
#include "domain/errors.h"
#include "harness/served_service.h"
#include "store/bill_repository.h"
#include "store/database.h"

#include <soci/soci.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace zf::test {

namespace {

// A database of its own for one test, on the suite's engine, removed again at the end.
class ScratchDatabase
{
public:
    // The random name lets tests run side by side. SQLite gets a file in the temp directory;
    // PostgreSQL gets a database created through the admin URL from ZF_TEST_PG_URL.
    ScratchDatabase()
    {
        const std::string name = "zf_keys_" + std::to_string(std::random_device()() % 1000000000);
        if (ServerEnv::get().db().engine() == Engine::SQLite) {
            m_file = (std::filesystem::temp_directory_path() / (name + ".db")).string();
            m_url = DatabaseUrl::parse("sqlite:" + m_file);
        } else {
            const std::string admin = std::getenv("ZF_TEST_PG_URL");
            m_admin = harnessUrl(DatabaseUrl::parse(admin));
            administer("CREATE DATABASE " + name); // name made here, not from input
            m_name = name;
            // Replaces the text after the last '/' of the admin URL with the new name, so the
            // scratch database lives on the same server.
            m_url = harnessUrl(DatabaseUrl::parse(admin.substr(0, admin.rfind('/') + 1) + name));
        }
    }
    ~ScratchDatabase()
    {
        // Removes the SQLite file and its -wal and -shm side files; removing an absent file does
        // not throw. Callers declare the scratch first so their Database is destroyed before this
        // runs.
        if (!m_file.empty()) {
            for (const char *suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(m_file + suffix);
        } else {
            // IF EXISTS keeps teardown quiet if creation failed. The drop needs every other
            // session to the database already closed.
            administer("DROP DATABASE IF EXISTS " + m_name);
        }
    }
    const DatabaseUrl &url() const { return m_url; }

private:
    // Opens a one-session pool for each statement and closes it on return.
    void administer(const std::string &statement)
    {
        Database db(m_admin, 1);
        Database::Lease lease(db);
        lease.session() << statement;
    }

    DatabaseUrl m_url, m_admin;
    std::string m_file, m_name;
};

// Binds values positionally to the placeholders in order, appends RETURNING id and fetches that
// single column. values is taken by value so the bound references stay alive through execute. The
// statement must not carry its own RETURNING.
long long insertReturningId(soci::session &sql, const std::string &statement, std::vector<long long> values)
{
    long long id = 0;
    soci::statement st(sql);
    for (long long &v : values)
        st.exchange(soci::use(v));
    st.exchange(soci::into(id));
    st.alloc();
    st.prepare(statement + " RETURNING id");
    st.define_and_bind();
    // execute(true) fetches the first row into id.
    st.execute(true);
    return id;
}

// A shop's books as an older version wrote them, one purchase bill of two lines: its stock,
// movements and account. Quantities and amounts are millionths.
struct OldShop
{
    long long shop = 0, warehouse = 0, payType = 0, bill = 0;
    std::vector<long long> products;
};

// Seeds one shop on a version-8 schema. The name and the product numbers are spliced into the SQL
// text as literals, with their quotes, and come only from this file.
OldShop seedVersion8(soci::session &sql, const std::string &name)
{
    OldShop s;
    s.shop = insertReturningId(sql, "INSERT INTO enterprises (name) VALUES ('" + name + "')", {});
    const long long type =
        insertReturningId(sql, "INSERT INTO product_types (enterprise_id, name) VALUES (:s, '饮料')", {s.shop});
    for (const char *num : {"'P001'", "'P002'"})
        s.products.push_back(insertReturningId(sql,
                                               std::string("INSERT INTO products (enterprise_id, num, name,"
                                                           " product_type_id) VALUES (:s, ") +
                                                   num + ", '商品', :t)",
                                               {s.shop, type}));
    s.warehouse = insertReturningId(
        sql, "INSERT INTO warehouses (enterprise_id, num, name) VALUES (:s, 'W001', '主仓库')", {s.shop});
    // The pay type's balance is −37 units, the bill's total, as if paid out in cash.
    s.payType = insertReturningId(
        sql, "INSERT INTO pay_types (enterprise_id, name, money) VALUES (:s, '现金', -37000000)", {s.shop});
    s.bill = insertReturningId(sql,
                               "INSERT INTO bills (enterprise_id, bill_num, bill_type, bill_date, party_type,"
                               " warehouse_id, pay_type_id, payable_sum, actual_sum)"
                               " VALUES (:s, 'CG001', 1, '2026-03-01 09:00:00', 1, :w, :p, 37000000, 37000000)",
                               {s.shop, s.warehouse, s.payType});
    // In millionths: quantities 10 and 3 at prices 2.5 and 4.
    const long long quantity[] = {10000000, 3000000}, price[] = {2500000, 4000000};
    for (int i = 0; i < 2; ++i) {
        // Price is bound twice, as :pr and :pr2, because positional binding needs one value per
        // placeholder.
        insertReturningId(sql,
                          "INSERT INTO bill_lines (bill_id, line_no, product_id, quantity, price, unit_cost)"
                          " VALUES (:b, :n, :p, :q, :pr, :pr2)",
                          {s.bill, i + 1, s.products[i], quantity[i], price[i], price[i]});
        insertReturningId(sql,
                          "INSERT INTO stocks (enterprise_id, warehouse_id, product_id, quantity, cost_price)"
                          " VALUES (:s, :w, :p, :q, :c)",
                          {s.shop, s.warehouse, s.products[i], quantity[i], price[i]});
        // 10000000 / 1000000 × 2500000 = 25000000 (25), and 3 × 4000000 = 12000000 (12), together
        // 37, the bill's sums. Integer division would drop fractional quantities, but none are
        // seeded.
        const long long amount = quantity[i] / 1000000 * price[i];
        insertReturningId(sql,
                          "INSERT INTO stock_records (enterprise_id, bill_id, record_num, record_type, warehouse_id,"
                          " product_id, old_quantity, change_quantity, amount, cost_amount, record_date)"
                          " VALUES (:s, :b, 'CG001', 1, :w, :p, 0, :q, :a, :c, '2026-03-01 09:00:00')",
                          {s.shop, s.bill, s.warehouse, s.products[i], quantity[i], amount, amount});
    }
    return s;
}

// The stored books, table by table, in the columns the older version had.
std::map<std::string, std::vector<std::vector<std::string>>> books(Database::Lease &lease)
{
    // Only columns version 8 already had are compared, all read as text, so columns added later,
    // such as enterprise_id on bill_lines, cannot make the maps differ.
    const std::map<std::string, std::vector<std::string>> columns = {
        {"bills", {"id", "enterprise_id", "bill_num", "bill_type", "bill_date", "warehouse_id", "pay_type_id",
                   "payable_sum", "actual_sum", "balance_sum"}},
        {"bill_lines", {"id", "bill_id", "line_no", "product_id", "quantity", "price", "unit_cost"}},
        {"stocks", {"id", "enterprise_id", "warehouse_id", "product_id", "quantity", "cost_price"}},
        {"stock_records", {"id", "enterprise_id", "bill_id", "warehouse_id", "product_id", "change_quantity",
                           "amount", "cost_amount", "record_date"}},
        {"pay_types", {"id", "enterprise_id", "name", "money"}},
    };
    BillRepository repo(lease);
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    // ORDER BY id keeps row order stable between the reads before and after migration.
    for (const auto &[table, exprs] : columns)
        out[table] = repo.select(std::vector<ColumnType>(exprs.size(), ColumnType::Text), exprs,
                                 "FROM " + table + " ORDER BY id", {})
                         .rows;
    return out;
}

} // namespace

TEST(ShopKeysTest, ADatabaseOfVersion8MigratesWithItsBooksAndKeepsTakingBills)
{
    ScratchDatabase scratch;
    Database db(scratch.url(), 1);
    // Builds the schema only as far as version 8; migrate() below then runs the rest.
    db.migrate(8);
    OldShop a, b;
    std::map<std::string, std::vector<std::vector<std::string>>> before;
    {
        // The lease is scoped so the pool's single session is back before migrate() runs.
        Database::Lease lease(db);
        // Both shops are seeded in one transaction, so ids of the two interleave in one sequence.
        Database::inTransaction(lease, [&] {
            a = seedVersion8(lease.session(), "甲店");
            b = seedVersion8(lease.session(), "乙店");
        });
        before = books(lease);
    }
    db.migrate();

    Database::Lease lease(db);
    // Every old value survives the migration unchanged.
    EXPECT_EQ(books(lease), before);
    long long lines = 0, misplaced = 0;
    // SUM counts lines whose migrated enterprise_id differs from their bill's shop.
    lease.session() << "SELECT COUNT(*), SUM(CASE WHEN l.enterprise_id = b.enterprise_id THEN 0 ELSE 1 END)"
                       " FROM bill_lines l JOIN bills b ON b.id = l.bill_id",
        soci::into(lines), soci::into(misplaced);
    // 2 shops × 2 lines.
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(misplaced, 0) << "every line takes its bill's shop";

    // The service reads the migrated bill as its own shop's only.
    const auto read = Bookkeeping::billLines(lease, a.shop, false, a.bill, true);
    ASSERT_EQ(read.rows.size(), 2u);
    // 10000000 millionths read back as "10", and 4000000 as "4".
    EXPECT_EQ(read.value(0, BillLineColumn::Quantity), "10");
    EXPECT_EQ(read.value(1, BillLineColumn::Price), "4");
    // Shop b asking for shop a's bill is refused.
    EXPECT_THROW(Bookkeeping::billLines(lease, b.shop, false, a.bill, true), DomainError);

    // New bills go on from the old ids, their lines carrying the shop.
    BillInput bill;
    bill.number = "CG002";
    bill.date = "2026-03-02 10:00:00";
    bill.warehouseId = a.warehouse;
    bill.payTypeId = a.payType;
    // 5 units at 3 each, so payable and actual are both 15.
    bill.lines = {{a.products[0], *Decimal::parse("5"), *Decimal::parse("3")}};
    bill.payable = bill.actual = *Decimal::parse("15");
    const long long id = Bookkeeping::post(lease, a.shop, bill, false);
    // b's bill was inserted last, so a larger id shows the id sequence continues after migration.
    EXPECT_GT(id, b.bill);
    long long quantity = 0, lineShop = 0;
    lease.session() << "SELECT quantity FROM stocks WHERE enterprise_id = :s AND warehouse_id = :w"
                       " AND product_id = :p",
        soci::use(a.shop), soci::use(a.warehouse), soci::use(a.products[0]), soci::into(quantity);
    // 10 units from the seeded bill plus 5 from the new one: 15000000 millionths.
    EXPECT_EQ(quantity, 15000000);
    lease.session() << "SELECT enterprise_id FROM bill_lines WHERE bill_id = :b", soci::use(id), soci::into(lineShop);
    EXPECT_EQ(lineShop, a.shop);
}

// Tables that hold no shop's data: the shops themselves (a reference table when sharded), the
// service's secret, login throttling by shop name, logged-out tokens and the migrations.
const std::set<std::string> kNotShopTables = {"enterprises",     "server_secret",     "login_failures",
                                               "login_locks",     "logged_out_tokens", "schema_migrations"};

TEST(ShopKeysTest, EveryShopTableAndEveryKeyOfItIncludesTheShop)
{
    // The catalog queries below use pg_constraint and pg_index, so SQLite runs skip.
    if (ServerEnv::get().db().engine() != Engine::PostgreSQL)
        GTEST_SKIP() << "the keys a sharded database needs are PostgreSQL's";
    Database::Lease lease(ServerEnv::get().db());
    soci::session &sql = lease.session();
    std::set<std::string> shopTables;
    std::vector<std::string> problems;
    {
        // The LEFT JOIN counts enterprise_id columns per base table (0 or 1); tables outside
        // kNotShopTables with 0 are reported.
        soci::rowset<soci::row> rs = (sql.prepare << "SELECT t.table_name, COUNT(c.column_name)"
                                                     " FROM information_schema.tables t"
                                                     " LEFT JOIN information_schema.columns c"
                                                     " ON c.table_schema = t.table_schema"
                                                     " AND c.table_name = t.table_name"
                                                     " AND c.column_name = 'enterprise_id'"
                                                     " WHERE t.table_schema = current_schema()"
                                                     " AND t.table_type = 'BASE TABLE'"
                                                     " GROUP BY t.table_name ORDER BY t.table_name");
        for (const soci::row &row : rs) {
            const std::string table = row.get<std::string>(0);
            if (kNotShopTables.count(table))
                continue;
            shopTables.insert(table);
            if (row.get<long long>(1) == 0)
                problems.push_back("table " + table + " has no enterprise_id");
        }
    }
    // Guards against a catalog query that matches nothing and would pass with no problems.
    EXPECT_GE(shopTables.size(), 10u) << "the catalog query found the shop tables";
    // Primary keys, unique constraints and foreign keys, and unique indexes made outside a
    // constraint: each must have enterprise_id among its own columns, and a foreign key to a shop
    // table among the columns it references too.
    soci::rowset<soci::row> rs =
        (sql.prepare
         << "SELECT c.conrelid::regclass::text, c.conname, CAST(c.contype AS TEXT),"
            " COALESCE(c.confrelid::regclass::text, ''),"
            " CAST(EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.conrelid"
            "   AND a.attname = 'enterprise_id' AND a.attnum = ANY (c.conkey)) AS INTEGER),"
            " CAST(c.confrelid = 0 OR EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.confrelid"
            "   AND a.attname = 'enterprise_id' AND a.attnum = ANY (c.confkey)) AS INTEGER)"
            " FROM pg_constraint c JOIN pg_namespace n ON n.oid = c.connamespace"
            " WHERE n.nspname = current_schema() AND c.contype IN ('p', 'u', 'f')"
            " UNION ALL"
            " SELECT i.indrelid::regclass::text, x.relname, 'i', '',"
            " CAST(EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = i.indrelid"
            "   AND a.attname = 'enterprise_id' AND a.attnum = ANY (i.indkey)) AS INTEGER), 1"
            " FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid JOIN pg_namespace n ON n.oid = x.relnamespace"
            " WHERE n.nspname = current_schema() AND i.indisunique"
            " AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid)"
            " ORDER BY 1, 2");
    // Row columns: table, key name, kind, referenced table ('' if none), whether the key's own
    // columns hold enterprise_id, and whether the referenced columns do (always 1 when nothing is
    // referenced). Unique indexes that back a constraint are excluded, so no key is counted twice.
    int keys = 0;
    for (const soci::row &row : rs) {
        const std::string table = row.get<std::string>(0), name = row.get<std::string>(1);
        const std::string kind = row.get<std::string>(2), referenced = row.get<std::string>(3);
        // Keys of non-shop tables are not checked.
        if (!shopTables.count(table))
            continue;
        ++keys;
        const std::map<std::string, std::string> kinds = {
            {"p", "primary key"}, {"u", "unique constraint"}, {"f", "foreign key"}, {"i", "unique index"}};
        const std::string &what = kinds.at(kind);
        if (row.get<int>(4) == 0)
            problems.push_back(what + " " + name + " of " + table + " leaves out enterprise_id");
        // A foreign key to a non-shop table such as enterprises only needs enterprise_id on its
        // own side.
        if (kind == "f" && shopTables.count(referenced) && row.get<int>(5) == 0)
            problems.push_back("foreign key " + name + " of " + table + " references " + referenced +
                               " without enterprise_id");
    }
    // Each shop table should yield at least its primary key, so the count cannot be below the
    // number of tables.
    EXPECT_GE(keys, static_cast<int>(shopTables.size())) << "every shop table has at least its primary key";
    std::string text;
    for (const std::string &p : problems)
        text += "\n  " + p;
    // All problems are gathered and reported in one message instead of failing at the first.
    EXPECT_TRUE(problems.empty()) << "keys a sharded database cannot take:" << text;
}

} // namespace zf::test
