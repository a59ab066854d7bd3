// A new SQLite database file in a temporary folder, reached the way a client reaches it: through
// ODBCConnection and the driver registered in the odbcinst.ini that scripts/bench writes.
#pragma once

#include <filesystem>
#include <vector>

#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "connection/odbc_connection.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"

namespace nuva::bench {

class SqliteDatabase {
public:
    SqliteDatabase();
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // A new connected connection; throws rt::Error with a hint when the driver is not registered.
    rt::ComPtr<ODBCConnection> connect() const;
    // The DSN-less connection string connect() uses.
    rt::String connectionString() const;

private:
    std::filesystem::path folder_;
};

void exec(ODBCConnection& connection, const rt::String& sql);

// The columns of a set, in position order.
std::vector<rt::ComPtr<DataColumn>> columnsOf(DataSet& set);

// The first column's value of the query's first row.
rt::Variant scalar(ODBCConnection& connection, const rt::String& sql);

// Fills table `name` with `rows` rows: id INTEGER, r REAL, s VARCHAR (short text), l VARCHAR
// (`longLength` bytes), n INTEGER (always NULL).
void createMixedTable(ODBCConnection& connection, const rt::String& name, int rows, int longLength);

// Fills table `name` with `rows` rows of one VARCHAR column t, each value `length` bytes.
void createTextTable(ODBCConnection& connection, const rt::String& name, int rows, int length);

}  // namespace nuva::bench
