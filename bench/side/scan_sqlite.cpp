// The floor: the same scan through SQLite's own API, no ODBC at all.
//
//   bench_side_sqlite FILE QUERY
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/side/checksum.h"

namespace nuva::side {
namespace {

// Expects the query to give id, r, s, l, n in that order. The CRC depends on row order, so the
// rows must come by id to match the other readers.
Checksum scan(const char* path, const char* query) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot open ") + path);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &stmt, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    Checksum sum;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int k : {2, 3}) {
            const unsigned char* text = sqlite3_column_text(stmt, k);
            // Asked for after sqlite3_column_text, so that the count is that of the UTF-8 form
            // just returned.
            sum.text.add(text, static_cast<size_t>(sqlite3_column_bytes(stmt, k)));
        }
        // SQLite reads a NULL as the integer 0, which is what the checksum wants for n.
        sum.addNumbers(sqlite3_column_int64(stmt, 0), sqlite3_column_double(stmt, 1), sqlite3_column_int64(stmt, 4));
        ++sum.rows;
    }
    // The loop stops at any code but SQLITE_ROW; only SQLITE_DONE means that every row was read.
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE QUERY\n", argv[0]);
        return 2;
    }
    try {
        nuva::side::scan(argv[1], argv[2]).print();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
