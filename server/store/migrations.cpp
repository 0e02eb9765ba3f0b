// Numbered schema migrations, shared by SQLite and PostgreSQL. A migration runs once,
// in one transaction together with the row that records it. The text of a released migration
// never changes: a restore accepts a backup only when its schema is, statement for statement,
// what these migrations make for its version.
#include "store/database.h"

#include "domain/kinds.h"
#include "store/record_repository.h"

#include <soci/soci.h>
#include <sodium.h>

#include <functional>
#include <string>
#include <vector>

namespace zf {

namespace {

struct Migration
{
    int version;
    /// "{ID}" stands for the engine's id column type; a statement starting with "{PostgreSQL}" or
    /// "{SQLite}" runs on that engine only.
    std::vector<std::string> statements;
    std::function<void(Database::Lease &)> after; ///< data changes done in C++, if any
};

const std::string kOnPostgreSQL = "{PostgreSQL}";
const std::string kOnSQLite = "{SQLite}";

std::string onPostgreSQL(const std::string &statement)
{
    return kOnPostgreSQL + statement;
}

std::string onSQLite(const std::string &statement)
{
    return kOnSQLite + statement;
}

// PostgreSQL's statements that key the tables of migration 10 by their shop: the primary key
// (enterprise_id, id), and every foreign key between shop tables through (enterprise_id, …_id).
// Ids stay unique on their own (identity columns); the keys take the shop in front so that a
// sharded database holds each shop's rows, and their references, together.
std::vector<std::string> shopKeyedStatements()
{
    std::vector<std::string> out;
    // The foreign keys on ids alone go first: they depend on the primary keys they reference.
    for (const char *fk : {"products DROP CONSTRAINT products_product_type_id_fkey",
                           "bill_lines DROP CONSTRAINT bill_lines_bill_id_fkey",
                           "bill_lines DROP CONSTRAINT bill_lines_product_id_fkey",
                           "stocks DROP CONSTRAINT stocks_warehouse_id_fkey",
                           "stocks DROP CONSTRAINT stocks_product_id_fkey"})
        out.push_back(onPostgreSQL(std::string("ALTER TABLE ") + fk));
    for (const char *table : {"users", "product_types", "suppliers", "customers", "warehouses", "pay_types",
                              "products", "bills", "bill_lines", "stocks", "stock_records"})
        out.push_back(onPostgreSQL(std::string("ALTER TABLE ") + table + " DROP CONSTRAINT " + table +
                                   "_pkey, ADD PRIMARY KEY (enterprise_id, id)"));
    out.push_back(onPostgreSQL("ALTER TABLE stocks DROP CONSTRAINT stocks_warehouse_id_product_id_key,"
                               " ADD UNIQUE (enterprise_id, warehouse_id, product_id)"));
    out.push_back(onPostgreSQL(
        "ALTER TABLE picture_uploads DROP CONSTRAINT picture_uploads_pkey, ADD PRIMARY KEY (enterprise_id, name)"));
    for (const char *fk : {"products ADD FOREIGN KEY (enterprise_id, product_type_id)"
                           " REFERENCES product_types (enterprise_id, id)",
                           "bill_lines ADD FOREIGN KEY (enterprise_id, bill_id) REFERENCES bills (enterprise_id, id)",
                           "bill_lines ADD FOREIGN KEY (enterprise_id, product_id)"
                           " REFERENCES products (enterprise_id, id)",
                           "stocks ADD FOREIGN KEY (enterprise_id, warehouse_id)"
                           " REFERENCES warehouses (enterprise_id, id)",
                           "stocks ADD FOREIGN KEY (enterprise_id, product_id) REFERENCES products (enterprise_id, id)"})
        out.push_back(onPostgreSQL(std::string("ALTER TABLE ") + fk));
    return out;
}

std::vector<std::string> concatenated(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Migration> &migrations()
{
    static const std::vector<Migration> list = {
        {1,
         {
             "CREATE TABLE server_secret (id INTEGER PRIMARY KEY, secret TEXT NOT NULL)",
             "CREATE TABLE enterprises ("
             " id {ID}, name TEXT NOT NULL UNIQUE, phone TEXT NOT NULL DEFAULT '',"
             " address TEXT NOT NULL DEFAULT '')",
             "CREATE TABLE users ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " user_num TEXT NOT NULL, user_name TEXT NOT NULL, password_hash TEXT NOT NULL,"
             " phone TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',"
             " address TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '',"
             " super_user INTEGER NOT NULL DEFAULT 0, rights TEXT NOT NULL DEFAULT '',"
             " valid INTEGER NOT NULL DEFAULT 0, token_generation INTEGER NOT NULL DEFAULT 0,"
             " UNIQUE (enterprise_id, user_num))",
             "CREATE TABLE login_failures ("
             " shop_name TEXT NOT NULL, user_num TEXT NOT NULL, failed_at BIGINT NOT NULL)",
             "CREATE INDEX login_failures_key ON login_failures (shop_name, user_num)",
             "CREATE TABLE login_locks ("
             " shop_name TEXT NOT NULL, user_num TEXT NOT NULL, locked_until BIGINT NOT NULL,"
             " PRIMARY KEY (shop_name, user_num))",
             "CREATE TABLE product_types ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " name TEXT NOT NULL, comment TEXT NOT NULL DEFAULT '', valid INTEGER NOT NULL DEFAULT 0,"
             " UNIQUE (enterprise_id, name))",
             "CREATE TABLE suppliers ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " num TEXT NOT NULL, name TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '',"
             " address TEXT NOT NULL DEFAULT '', person TEXT NOT NULL DEFAULT '',"
             " person_phone TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '',"
             " email TEXT NOT NULL DEFAULT '', zip_code TEXT NOT NULL DEFAULT '',"
             " qq TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '',"
             " valid INTEGER NOT NULL DEFAULT 0, UNIQUE (enterprise_id, num))",
             "CREATE TABLE customers ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " num TEXT NOT NULL, name TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '',"
             " address TEXT NOT NULL DEFAULT '', person TEXT NOT NULL DEFAULT '',"
             " person_phone TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '',"
             " email TEXT NOT NULL DEFAULT '', zip_code TEXT NOT NULL DEFAULT '',"
             " qq TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '',"
             " valid INTEGER NOT NULL DEFAULT 0, UNIQUE (enterprise_id, num))",
             "CREATE TABLE warehouses ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " num TEXT NOT NULL, name TEXT NOT NULL, phone TEXT NOT NULL DEFAULT '',"
             " address TEXT NOT NULL DEFAULT '', person TEXT NOT NULL DEFAULT '',"
             " person_phone TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '',"
             " comment TEXT NOT NULL DEFAULT '', valid INTEGER NOT NULL DEFAULT 0,"
             " UNIQUE (enterprise_id, num))",
             "CREATE TABLE pay_types ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " name TEXT NOT NULL, money BIGINT NOT NULL DEFAULT 0, pay_qr TEXT NOT NULL DEFAULT '',"
             " comment TEXT NOT NULL DEFAULT '', valid INTEGER NOT NULL DEFAULT 0,"
             " UNIQUE (enterprise_id, name))",
             "CREATE TABLE products ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " num TEXT NOT NULL, name TEXT NOT NULL,"
             " product_type_id BIGINT NOT NULL REFERENCES product_types(id),"
             " supplier_id BIGINT NOT NULL DEFAULT 0,"
             " buy_price BIGINT NOT NULL DEFAULT 0, sale_price BIGINT NOT NULL DEFAULT 0,"
             " standard TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '',"
             " unit TEXT NOT NULL DEFAULT '', area TEXT NOT NULL DEFAULT '',"
             " barcode TEXT NOT NULL DEFAULT '', comment TEXT NOT NULL DEFAULT '',"
             " small_photo TEXT NOT NULL DEFAULT '', valid INTEGER NOT NULL DEFAULT 0,"
             " UNIQUE (enterprise_id, num))",
         },
         {}},
        {2,
         {
             // Bills of all eight kinds share one table: purchase/sale bills are their own
             // payment record, so billId, purchaseId and saleId are the same id. Dates are
             // "yyyy-MM-dd HH:mm:ss" text, which sorts as time and lets ranges use the indexes.
             "CREATE TABLE bills ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " bill_num TEXT NOT NULL, bill_type INTEGER NOT NULL, bill_date TEXT NOT NULL,"
             " party_type INTEGER NOT NULL, party_id BIGINT NOT NULL DEFAULT 0,"
             " party_name TEXT NOT NULL DEFAULT '', warehouse_id BIGINT NOT NULL DEFAULT 0,"
             " pay_type_id BIGINT NOT NULL DEFAULT 0, user_id BIGINT NOT NULL DEFAULT 0,"
             " payable_sum BIGINT NOT NULL DEFAULT 0, actual_sum BIGINT NOT NULL DEFAULT 0,"
             " balance_sum BIGINT NOT NULL DEFAULT 0, comment TEXT NOT NULL DEFAULT '',"
             " UNIQUE (enterprise_id, bill_num))",
             "CREATE INDEX bills_by_date ON bills (enterprise_id, bill_date)",
             "CREATE INDEX bills_by_party ON bills (enterprise_id, party_type, party_id, bill_date)",
             "CREATE TABLE bill_lines ("
             " id {ID}, bill_id BIGINT NOT NULL REFERENCES bills(id), line_no INTEGER NOT NULL,"
             " product_id BIGINT NOT NULL REFERENCES products(id), quantity BIGINT NOT NULL,"
             " price BIGINT NOT NULL, unit_cost BIGINT NOT NULL DEFAULT 0)",
             "CREATE INDEX bill_lines_by_bill ON bill_lines (bill_id, line_no)",
             "CREATE TABLE stocks ("
             " id {ID}, enterprise_id BIGINT NOT NULL REFERENCES enterprises(id),"
             " warehouse_id BIGINT NOT NULL REFERENCES warehouses(id),"
             " product_id BIGINT NOT NULL REFERENCES products(id),"
             " quantity BIGINT NOT NULL DEFAULT 0, cost_price BIGINT NOT NULL DEFAULT 0,"
             " min_safe BIGINT NOT NULL DEFAULT 0, max_safe BIGINT NOT NULL DEFAULT 0,"
             " warning INTEGER NOT NULL DEFAULT 0, UNIQUE (warehouse_id, product_id))",
             "CREATE INDEX stocks_by_shop ON stocks (enterprise_id, warning)",
             // Movements carry their line's value at price and at cost, so the summaries read
             // this table alone; the covering index serves a warehouse's date range.
             "CREATE TABLE stock_records ("
             " id {ID}, enterprise_id BIGINT NOT NULL, bill_id BIGINT NOT NULL,"
             " record_num TEXT NOT NULL, record_type INTEGER NOT NULL, warehouse_id BIGINT NOT NULL,"
             " product_id BIGINT NOT NULL, old_quantity BIGINT NOT NULL, change_quantity BIGINT NOT NULL,"
             " amount BIGINT NOT NULL DEFAULT 0, cost_amount BIGINT NOT NULL DEFAULT 0,"
             " record_date TEXT NOT NULL)",
             "CREATE INDEX stock_records_by_product ON stock_records (warehouse_id, product_id, record_date)",
             "CREATE INDEX stock_records_by_date ON stock_records"
             " (warehouse_id, record_date, product_id, record_type, change_quantity, amount, cost_amount)",
         },
         {}},
        // Searches match one lower-cased column holding the searched fields of a record.
        {3,
         {
             "ALTER TABLE product_types ADD COLUMN search_key TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE suppliers ADD COLUMN search_key TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE customers ADD COLUMN search_key TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE warehouses ADD COLUMN search_key TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE pay_types ADD COLUMN search_key TEXT NOT NULL DEFAULT ''",
             "ALTER TABLE products ADD COLUMN search_key TEXT NOT NULL DEFAULT ''",
         },
         [](Database::Lease &lease) {
             for (const Kind &kind : kinds())
                 RecordRepository(lease, kind).rebuildSearchKeys();
         }},
        // A line's price as the client sent it ("3.33333333333333"), so a stored bill reads
        // back what was entered; empty on older lines, which read back their millionths.
        {4, {"ALTER TABLE bill_lines ADD COLUMN price_text TEXT NOT NULL DEFAULT ''"}, {}},
        // Tokens ended by logout.do, by a digest of the token, until they would expire anyway;
        // every process sharing the database refuses them.
        {5,
         {
             "CREATE TABLE logged_out_tokens (token_id TEXT PRIMARY KEY, expires_at BIGINT NOT NULL)",
             "CREATE INDEX logged_out_tokens_by_expiry ON logged_out_tokens (expires_at)",
         },
         {}},
        // The pictures the service stored: only these are served, and those no record names
        // are removed after a grace period. The indexes let that check skip scanning records.
        {6,
         {
             "CREATE TABLE picture_uploads ("
             " name TEXT PRIMARY KEY, enterprise_id BIGINT NOT NULL, uploaded_at BIGINT NOT NULL)",
             "CREATE INDEX picture_uploads_by_time ON picture_uploads (uploaded_at)",
             "CREATE INDEX products_by_photo ON products (small_photo)",
             "CREATE INDEX pay_types_by_qr ON pay_types (pay_qr)",
         },
         {}},
        // The in-shop barcode counter of each shop, and products found by their barcode (the
        // counter skips codes already carried; a scan looks a product up by its code).
        {7,
         {
             "CREATE TABLE shop_barcode_counters ("
             " enterprise_id BIGINT PRIMARY KEY REFERENCES enterprises(id), last_serial BIGINT NOT NULL)",
             "CREATE INDEX products_by_barcode ON products (enterprise_id, barcode)",
         },
         {}},
        // Movements name their bill's party, so the business analysis reads one table: the
        // covering index serves a shop's date range with every filter and figure it needs.
        {8,
         {
             "ALTER TABLE stock_records ADD COLUMN party_id BIGINT NOT NULL DEFAULT 0",
             "UPDATE stock_records SET party_id ="
             " COALESCE((SELECT b.party_id FROM bills b WHERE b.id = stock_records.bill_id), 0)",
             "CREATE INDEX stock_records_by_shop_date ON stock_records"
             " (enterprise_id, record_date, record_type, warehouse_id, product_id, party_id, bill_id,"
             " change_quantity, amount, cost_amount)",
         },
         {}},
        // A search matches the pattern in these narrow entries of the shop's search keys and
        // reads only the records that match, not every record of the shop.
        {9,
         {
             "CREATE INDEX products_by_search ON products (enterprise_id, search_key)",
             "CREATE INDEX product_types_by_search ON product_types (enterprise_id, search_key)",
             "CREATE INDEX suppliers_by_search ON suppliers (enterprise_id, search_key)",
             "CREATE INDEX customers_by_search ON customers (enterprise_id, search_key)",
             "CREATE INDEX warehouses_by_search ON warehouses (enterprise_id, search_key)",
             "CREATE INDEX pay_types_by_search ON pay_types (enterprise_id, search_key)",
         },
         {}},
        // Every table of a shop's data carries its shop, and on PostgreSQL every key between them
        // includes it. Bill lines take their bill's shop. SQLite keeps its simpler keys (changing
        // them means rebuilding tables) and gains the unique indexes the shared upserts name.
        {10,
         concatenated(
             {
                 onPostgreSQL("ALTER TABLE bill_lines ADD COLUMN enterprise_id BIGINT"),
                 onSQLite("ALTER TABLE bill_lines ADD COLUMN enterprise_id BIGINT NOT NULL DEFAULT 0"),
                 "UPDATE bill_lines SET enterprise_id ="
                 " (SELECT b.enterprise_id FROM bills b WHERE b.id = bill_lines.bill_id)",
                 onPostgreSQL("ALTER TABLE bill_lines ALTER COLUMN enterprise_id SET NOT NULL"),
                 onSQLite("CREATE UNIQUE INDEX stocks_by_shop_place ON stocks"
                          " (enterprise_id, warehouse_id, product_id)"),
                 onSQLite("CREATE UNIQUE INDEX picture_uploads_by_shop ON picture_uploads (enterprise_id, name)"),
             },
             shopKeyedStatements()),
         {}},
    };
    return list;
}

std::string expand(const std::string &statement, Engine engine)
{
    const std::string idType = engine == Engine::SQLite
                                   ? "INTEGER PRIMARY KEY"
                                   : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    std::string out = statement;
    for (std::size_t at; (at = out.find("{ID}")) != std::string::npos;)
        out.replace(at, 4, idType);
    return out;
}

} // namespace

int Database::newestSchemaVersion()
{
    return migrations().back().version;
}

int Database::schemaMigrationCount()
{
    return static_cast<int>(migrations().size());
}

void Database::migrate(int upTo)
{
    Lease lease(*this);
    soci::session &sql = lease.session();
    // Several server processes may start at once on one empty PostgreSQL database: one
    // migrates while the others wait, from the very first statement (creating the version
    // table is itself a race). The lock is the session's, released however this ends.
    const bool postgres = engine() == Engine::PostgreSQL;
    long long lockKey = 0x7a66'6d69'6772'6174; // "zfmigrat"
    if (postgres)
        sql << "SELECT pg_advisory_lock(:k)", soci::use(lockKey);
    const std::unique_ptr<void, std::function<void(void *)>> unlock(postgres ? this : nullptr, [&](void *) {
        try {
            sql << "SELECT pg_advisory_unlock(:k)", soci::use(lockKey);
        } catch (...) {
        }
    });
    // Migrations name themselves in the server's log: the one place statements may touch a
    // shop's tables without naming the shop.
    if (postgres)
        sql << std::string("SET application_name = '") + kMigrationApplicationName + "'";
    const std::unique_ptr<void, std::function<void(void *)>> renamed(postgres ? this : nullptr, [&](void *) {
        try {
            sql << "RESET application_name";
        } catch (...) {
        }
    });
    sql << "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)";
    inTransaction(lease, [&] {
        // Several server processes may start at once against one PostgreSQL database.
        if (engine() == Engine::PostgreSQL)
            sql << "LOCK TABLE schema_migrations IN EXCLUSIVE MODE";
        int current = 0;
        soci::indicator ind = soci::i_ok;
        sql << "SELECT MAX(version) FROM schema_migrations", soci::into(current, ind);
        if (ind != soci::i_ok)
            current = 0;
        for (const Migration &m : migrations()) {
            if (m.version <= current || m.version > upTo)
                continue;
            for (const std::string &statement : m.statements) {
                const std::string &other = postgres ? kOnSQLite : kOnPostgreSQL;
                const std::string &own = postgres ? kOnPostgreSQL : kOnSQLite;
                if (statement.rfind(other, 0) == 0)
                    continue;
                sql << expand(statement.rfind(own, 0) == 0 ? statement.substr(own.size()) : statement, engine());
            }
            if (m.after)
                m.after(lease);
            int version = m.version;
            sql << "INSERT INTO schema_migrations (version) VALUES (:v)", soci::use(version);
        }
        // The token-signing secret is shared by every process serving this database.
        unsigned char key[32];
        randombytes_buf(key, sizeof key);
        std::string hex(sizeof key * 2 + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(), key, sizeof key);
        hex.pop_back();
        sodium_memzero(key, sizeof key);
        sql << "INSERT INTO server_secret (id, secret) VALUES (1, :s) ON CONFLICT (id) DO NOTHING",
            soci::use(hex);
    });
}

} // namespace zf
