// The plain ODBC loop, the reader that NUVA's users would otherwise write: SQLFetch, then
// SQLGetData for every column.
//
//   bench_side_odbc typed CONNECTION-STRING QUERY   numbers as SQL_C_SBIGINT / SQL_C_DOUBLE
//   bench_side_odbc char CONNECTION-STRING QUERY    every value as SQL_C_CHAR, numbers parsed
//   bench_side_odbc cycle CONNECTION-STRING QUERY N  N × (connect, run the query, read it typed,
//                                                    disconnect), every handle new each time
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "bench/side/checksum.h"
#include "bench/side/odbc_session.h"

namespace nuva::side {
namespace {

struct Reader {
    SQLHSTMT stmt;
    char text[256];
    SQLLEN indicator = 0;

    // Column k as text; its length, 0 for a NULL.
    size_t readText(SQLUSMALLINT k) {
        check(SQLGetData(stmt, k, SQL_C_CHAR, text, 255, &indicator), SQL_HANDLE_STMT, stmt, "SQLGetData");
        return indicator == SQL_NULL_DATA ? 0 : static_cast<size_t>(indicator);
    }
    int64_t readInteger(SQLUSMALLINT k) {
        SQLBIGINT value = 0;
        check(SQLGetData(stmt, k, SQL_C_SBIGINT, &value, 0, &indicator), SQL_HANDLE_STMT, stmt, "SQLGetData");
        return indicator == SQL_NULL_DATA ? 0 : value;
    }
    double readDouble(SQLUSMALLINT k) {
        double value = 0;
        check(SQLGetData(stmt, k, SQL_C_DOUBLE, &value, 0, &indicator), SQL_HANDLE_STMT, stmt, "SQLGetData");
        return indicator == SQL_NULL_DATA ? 0 : value;
    }
    void addText(Checksum& sum, SQLUSMALLINT k) {
        const size_t n = readText(k);
        sum.text.add(reinterpret_cast<const unsigned char*>(text), n);
    }
};

// Adds the query's rows to sum: connect, execute, fetch and read every value, disconnect.
void scan(Checksum& sum, bool typed, const char* connection, const char* query) {
    OdbcSession session(connection);
    session.exec(query);
    const SQLHSTMT stmt = session.stmt();

    Reader in{stmt, {}};
    for (SQLRETURN rc; (rc = SQLFetch(stmt)) != SQL_NO_DATA;) {
        check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
        int64_t id, n;
        double r;
        if (typed) {
            id = in.readInteger(1);
            r = in.readDouble(2);
            in.addText(sum, 3);
            in.addText(sum, 4);
            n = in.readInteger(5);
        } else {
            in.readText(1);
            id = std::strtoll(in.text, nullptr, 10);
            in.readText(2);
            r = std::strtod(in.text, nullptr);
            in.addText(sum, 3);
            in.addText(sum, 4);
            n = in.readText(5) ? std::strtoll(in.text, nullptr, 10) : 0;
        }
        sum.addNumbers(id, r, n);
        ++sum.rows;
    }
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    const char* mode = argc >= 4 ? argv[1] : "";
    const bool cycle = std::strcmp(mode, "cycle") == 0 && argc == 5;
    if (!cycle && (argc != 4 || (std::strcmp(mode, "typed") != 0 && std::strcmp(mode, "char") != 0))) {
        std::fprintf(stderr, "usage: %s typed|char CONNECTION-STRING QUERY | cycle CONNECTION-STRING QUERY N\n",
                     argv[0]);
        return 2;
    }
    try {
        nuva::side::Checksum sum;
        const long times = cycle ? std::atol(argv[4]) : 1;
        for (long k = 0; k < times; ++k) nuva::side::scan(sum, cycle || std::strcmp(mode, "typed") == 0, argv[2], argv[3]);
        sum.print();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
