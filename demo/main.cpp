// The demo: a new SQLite database file, reached through ODBCConnection with a DSN-less
// connection string; a table, a few rows, and a report of each step.
#include <clocale>
#include <cstdio>
#include <string>

#include "autort/error.hpp"
#include "connection/odbc_connection.h"

namespace {

void step(nuva::ODBCConnection& connection, const char16_t* sql) {
    rt::String text = sql;
    connection.ExecDirect(text);
    std::printf("  %s\n", rt::toUtf8(text).c_str());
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
        step(*connection, u"CREATE TABLE fruit (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL)");
        step(*connection, u"INSERT INTO fruit (name, price) VALUES ('apple', 0.5)");
        step(*connection, u"INSERT INTO fruit (name, price) VALUES ('pear', 0.75)");
        step(*connection, u"INSERT INTO fruit (name, price) VALUES ('crème brûlée', 4.2)");

        connection->CloseConnection();
        std::printf("Closed: table fruit with 3 rows in %s\n", argv[1]);
        return 0;
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<unsigned>(e.number()), rt::toUtf8(e.description()).c_str());
        return 1;
    }
}
