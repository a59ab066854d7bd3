// Writes the side-by-side table `mixed` of N rows: into a SQLite file through SQLite's own API,
// or into any ODBC data source through multi-row INSERT statements.
//
//   bench_side_make sqlite FILE ROWS
//   bench_side_make odbc CONNECTION-STRING ROWS [TABLE]   TABLE: letters, digits and _ (mixed)
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/side/odbc_session.h"
#include "bench/side/table_rows.h"

namespace nuva::side {
namespace {

// Builds the file from nothing: whatever stood at path is removed first, so the CREATE TABLE meets
// no older mixed table. All rows then go through one prepared INSERT inside one transaction.
void makeSqlite(const char* path, int64_t rows) {
    std::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK) throw std::runtime_error(std::string("cannot open ") + path);
    auto run = [&](const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + (message ? message : "?"));
    };
    run("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "CREATE TABLE mixed (id INTEGER PRIMARY KEY, r REAL, s VARCHAR(20), l VARCHAR(100), n INTEGER);"
        "BEGIN");
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO mixed VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    for (int64_t id = 1; id <= rows; ++id) {
        const Row row = rowOf(id);
        sqlite3_bind_int64(insert, 1, row.id);
        sqlite3_bind_double(insert, 2, row.r);
        // The length is passed in bytes, so no terminator is looked for. SQLITE_TRANSIENT makes
        // SQLite take its own copy, which keeps the binding independent of row, gone at the end of
        // this pass.
        sqlite3_bind_text(insert, 3, row.s.data(), int(row.s.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, row.l.data(), int(row.l.size()), SQLITE_TRANSIENT);
        if (row.nIsNull) sqlite3_bind_null(insert, 5);
        else sqlite3_bind_int64(insert, 5, row.n);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        // A stepped statement must be reset before it can be bound again. Reset keeps the old
        // bindings, which is why a NULL n is bound explicitly above: otherwise the previous row's
        // n would be stored.
        sqlite3_reset(insert);
    }
    // Finalized before the close, since sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(insert);
    run("COMMIT");
    sqlite3_close(db);
}

void makeOdbc(const char* connection, int64_t rows, const std::string& table) {
    if (table.empty() || table.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
                             std::string::npos)
        throw std::invalid_argument("a table name is letters, digits and _");
    OdbcSession session(connection);
    try {
        session.exec(("DROP TABLE " + table).c_str(), true);
    } catch (const std::runtime_error&) {
        // There was none.
    }
    auto run = [&](const std::string& sql) { session.exec(sql.c_str(), true); };
    run("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, r DOUBLE PRECISION, s VARCHAR(20), l VARCHAR(100), n INTEGER)");
    // The generated text holds no quote, so each value goes into the statement as it is.
    constexpr int64_t batch = 1000;
    for (int64_t first = 1; first <= rows; first += batch) {
        std::string sql = "INSERT INTO " + table + " VALUES ";
        for (int64_t id = first; id < first + batch && id <= rows; ++id) {
            const Row row = rowOf(id);
            char numbers[80];
            std::snprintf(numbers, sizeof numbers, "%lld, %.2f, '", static_cast<long long>(row.id), row.r);
            sql += id == first ? "(" : ", (";
            sql += numbers + row.s + "', '" + row.l + "', " +
                   (row.nIsNull ? std::string("NULL") : std::to_string(row.n)) + ")";
        }
        run(sql);
    }
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    const bool odbc = argc >= 4 && std::strcmp(argv[1], "odbc") == 0;
    if (!(argc == 4 && std::strcmp(argv[1], "sqlite") == 0) && !(odbc && argc <= 5)) {
        std::fprintf(stderr, "usage: %s sqlite FILE ROWS | odbc CONNECTION-STRING ROWS [TABLE]\n", argv[0]);
        return 2;
    }
    try {
        const int64_t rows = std::atoll(argv[3]);
        if (std::strcmp(argv[1], "sqlite") == 0) nuva::side::makeSqlite(argv[2], rows);
        else nuva::side::makeOdbc(argv[2], rows, argc == 5 ? argv[4] : "mixed");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
