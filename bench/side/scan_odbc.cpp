// The plain ODBC loops, the readers that NUVA's users would otherwise write.
//
//   bench_side_odbc typed CONNECTION-STRING QUERY    SQLFetch, then SQLGetData numbers as
//                                                    SQL_C_SBIGINT / SQL_C_DOUBLE, text as SQL_C_CHAR
//   bench_side_odbc char CONNECTION-STRING QUERY     SQLGetData every value as SQL_C_CHAR, numbers parsed
//   bench_side_odbc bound CONNECTION-STRING QUERY    every column bound once (SQLBindCol, the typed
//                                                    reads' C types), SQLFetch fills them row by row
//   bench_side_odbc array CONNECTION-STRING QUERY [ROWS]
//                                                    the same columns bound as arrays of ROWS (100)
//                                                    rows: SQLFetchScroll fills a block at a time
//   bench_side_odbc cycle CONNECTION-STRING QUERY N  N × (connect, run the query, read it typed,
//                                                    disconnect), every handle new each time
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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

// The columns bound column-wise, each an array of `rows` cells with its indicators; the text
// cells wide enough for any value of the table (at most 100 bytes).
class BoundColumns {
public:
    static constexpr SQLLEN kTextCell = 256;

    BoundColumns(SQLHSTMT stmt, size_t rows)
        : id_(rows), n_(rows), r_(rows), s_(rows * kTextCell), l_(rows * kTextCell), indicators_(5 * rows) {
        SQLLEN* ind = indicators_.data();
        bind(stmt, 1, SQL_C_SBIGINT, id_.data(), sizeof(SQLBIGINT), ind);
        bind(stmt, 2, SQL_C_DOUBLE, r_.data(), sizeof(double), ind + rows);
        bind(stmt, 3, SQL_C_CHAR, s_.data(), kTextCell, ind + 2 * rows);
        bind(stmt, 4, SQL_C_CHAR, l_.data(), kTextCell, ind + 3 * rows);
        bind(stmt, 5, SQL_C_SBIGINT, n_.data(), sizeof(SQLBIGINT), ind + 4 * rows);
        rows_ = rows;
    }

    // Adds row k of the block to sum.
    void add(Checksum& sum, size_t k) const {
        const SQLLEN* ind = indicators_.data();
        auto text = [&](const std::vector<char>& cells, int column) {
            const SQLLEN length = ind[column * rows_ + k];
            if (length > 0) sum.text.add(reinterpret_cast<const unsigned char*>(&cells[k * kTextCell]), size_t(length));
        };
        text(s_, 2);
        text(l_, 3);
        sum.addNumbers(ind[k] == SQL_NULL_DATA ? 0 : id_[k], ind[rows_ + k] == SQL_NULL_DATA ? 0 : r_[k],
                       ind[4 * rows_ + k] == SQL_NULL_DATA ? 0 : n_[k]);
        ++sum.rows;
    }

private:
    static void bind(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, void* cells, SQLLEN width,
                     SQLLEN* indicators) {
        check(SQLBindCol(stmt, column, type, cells, width, indicators), SQL_HANDLE_STMT, stmt, "SQLBindCol");
    }

    std::vector<SQLBIGINT> id_, n_;
    std::vector<double> r_;
    std::vector<char> s_, l_;
    std::vector<SQLLEN> indicators_;
    size_t rows_ = 0;
};

// The bound scan: rows 0 for one row a fetch (SQLFetch), else blocks of that many (SQLFetchScroll).
void scanBound(Checksum& sum, size_t rows, const char* connection, const char* query) {
    OdbcSession session(connection);
    const SQLHSTMT stmt = session.stmt();
    SQLULEN fetched = 0;
    if (rows) {
        check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
              SQL_HANDLE_STMT, stmt, "SQL_ATTR_ROW_BIND_TYPE");
        check(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0), SQL_HANDLE_STMT,
              stmt, "SQL_ATTR_ROW_ARRAY_SIZE");
        check(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, stmt,
              "SQL_ATTR_ROWS_FETCHED_PTR");
    }
    session.exec(query);
    const BoundColumns cells(stmt, rows ? rows : 1);
    for (SQLRETURN rc; (rc = rows ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt)) != SQL_NO_DATA;) {
        check(rc, SQL_HANDLE_STMT, stmt, rows ? "SQLFetchScroll" : "SQLFetch");
        const size_t count = rows ? size_t(fetched) : 1;
        for (size_t k = 0; k < count; ++k) cells.add(sum, k);
    }
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    const char* mode = argc >= 4 ? argv[1] : "";
    auto is = [&](const char* m) { return std::strcmp(mode, m) == 0; };
    const bool ok = (argc == 4 && (is("typed") || is("char") || is("bound") || is("array"))) ||
                    (argc == 5 && (is("cycle") || is("array")));
    if (!ok) {
        std::fprintf(stderr,
                     "usage: %s typed|char|bound CONNECTION-STRING QUERY | array CONNECTION-STRING QUERY [ROWS]"
                     " | cycle CONNECTION-STRING QUERY N\n",
                     argv[0]);
        return 2;
    }
    try {
        nuva::side::Checksum sum;
        if (is("bound") || is("array")) {
            const long rows = is("bound") ? 0 : argc == 5 ? std::atol(argv[4]) : 100;
            if (is("array") && rows < 1) throw std::invalid_argument("ROWS must be at least 1");
            nuva::side::scanBound(sum, size_t(rows), argv[2], argv[3]);
        } else {
            const long times = is("cycle") ? std::atol(argv[4]) : 1;
            for (long k = 0; k < times; ++k) nuva::side::scan(sum, !is("char"), argv[2], argv[3]);
        }
        sum.print();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
