// The demo: a new SQLite database file, reached through ODBCConnection with a DSN-less
// connection string; a table, a few rows, a query with placeholders read back as a table, and a
// report of each step.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "autort/error.hpp"
#include "autort/safearray.hpp"
#include "connection/odbc_connection.h"
#include "connection/value_rendering.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"

namespace {

void step(nuva::ODBCConnection& connection, const char16_t* sql) {
    rt::String text = sql;
    connection.ExecDirect(text);
    std::printf("  %s\n", rt::toUtf8(text).c_str());
}

std::string cellText(const rt::Variant& value) {
    if (value.vt == VT_R8) return rt::toUtf8(nuva::formatNumber(value.dblVal));
    if (value.vt == VT_BSTR) return rt::toUtf8(rt::fromBstr(value.bstrVal));
    return "";
}

// Characters on the screen, not bytes.
size_t width(const std::string& utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Reads the set to its end and prints its rows under the column names.
void printTable(nuva::DataSet& set) {
    std::vector<rt::ComPtr<nuva::DataColumn>> columns;
    auto collection = set.Columns();
    for (int32_t i = 1; i <= collection->Count(); ++i)
        columns.push_back(rt::implOf<nuva::DataColumn>(collection->at(i).toObject().get()));

    std::vector<std::vector<std::string>> rows(1);
    for (const auto& column : columns) rows[0].push_back(rt::toUtf8(column->Name()));
    for (; !set.Eof(); set.MoveNext()) {
        rows.emplace_back();
        for (const auto& column : columns) rows.back().push_back(cellText(column->Value()));
    }

    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    for (size_t r = 0; r < rows.size(); ++r) {
        std::printf(" ");
        for (size_t i = 0; i < rows[r].size(); ++i)
            std::printf(" %s%*s |", rows[r][i].c_str(), int(widths[i] - width(rows[r][i])), "");
        std::printf("\n");
        if (r == 0) {
            std::printf(" ");
            for (size_t w : widths) std::printf("-%s-+", std::string(w, '-').c_str());
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATABASE-FILE\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    try {
        auto connection = rt::make<nuva::ODBCConnection>();
        connection->ConnectionStr(u"DRIVER=SQLite3;Database=" + rt::fromUtf8(argv[1]));
        connection->subscribeBeforeConnect([] { std::printf("BeforeConnect raised\n"); });
        connection->DoConnection();
        std::printf("Connected to %s (ConectionID %d)\n", argv[1], connection->ConectionID());

        std::printf("Ran:\n");
        // A TEXT column reports the long-text type code, which reads as a number: the names are
        // VARCHARs.
        step(*connection, u"CREATE TABLE fruit (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, price REAL)");
        step(*connection, u"INSERT INTO fruit (name, price) VALUES ('apple', 0.5)");
        step(*connection, u"INSERT INTO fruit (name, price) VALUES ('pear', 0.75)");
        step(*connection, u"INSERT INTO fruit (name, price) VALUES ('crème brûlée', 4.2)");

        const char16_t* query = u"SELECT id, name, price FROM fruit WHERE price < ? AND name <> ? ORDER BY id";
        rt::SafeArray values = rt::SafeArray::ofVariants({rt::Variant(5.0), rt::Variant(u"pear")});
        std::printf("Opened a data set: %s\n  with ? = 5 and ? = 'pear'\n", rt::toUtf8(query).c_str());
        auto set = connection->OpenDataSet(query, values.view());
        printTable(*set);
        set->CloseStmt();

        connection->CloseConnection();
        std::printf("Closed: table fruit with 3 rows in %s\n", argv[1]);
        return 0;
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<unsigned>(e.number()), rt::toUtf8(e.description()).c_str());
        return 1;
    }
}
