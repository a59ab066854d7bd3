// NUVA from C++, early-bound: the vtables that NUVA.h describes, with the runtime's C++ helpers
// (ComPtr, Bstr, Variant, SafeArray) owning every reference, string, value and array.
//
//   early_bound [database-file]     (default nuva-example.db; driver $NUVA_EXAMPLE_DRIVER or SQLite3)
//
// Creates a table, inserts rows with literal values through ExecDirect, reads them back through
// OpenDataSet with "?" placeholders, and prints every column's Name, ColumnDataType, Length and
// Value. NUVA.dll must be registered (regsvr, or the nuva package, registers it).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NUVA.h"
#include "autort/com.h"
#include "autort/hresult.hpp"
#include "autort/safearray.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"

namespace {

// A column value as text: values are Empty (printed as nothing), a string or a Double.
std::string text(const rt::Variant& value) { return value.isEmpty() ? std::string() : rt::toUtf8(value.toString()); }

std::string name(_DataColumn* column) {
    rt::Bstr name;
    rt::check(column->get_Name(name.put()), column, IID__DataColumn);
    return rt::toUtf8(name.str());
}

void execute(_ODBCConnection* connection, const rt::String& sql) {
    // ExecDirect takes the statement by reference, as a client's String variable.
    BSTR statement = rt::allocBstr(sql);
    VARIANT_BOOL done = 0;
    HRESULT hr = connection->ExecDirect(&statement, &done);
    SysFreeString(statement);
    rt::check(hr, connection, IID__ODBCConnection);
}

void printSet(_DataSet* set) {
    rt::ComPtr<Collection> columns;
    rt::check(set->get_Columns(columns.put()), set, IID__DataSet);
    LONG count = 0;
    rt::check(columns->get_Count(&count));
    int row = 0;
    while (true) {
        VARIANT_BOOL eof = 0;
        rt::check(set->get_EOF(&eof), set, IID__DataSet);
        if (eof) break;
        std::printf("row %d\n", ++row);
        for (LONG i = 1; i <= count; ++i) {
            rt::Variant item;
            rt::check(columns->get_Item(rt::Variant(int32_t(i)), item.put()));
            rt::ComPtr<_DataColumn> column = item.toObject().as<_DataColumn>();
            SQLDataTypes type{};
            LONG length = 0;
            rt::Variant value;
            rt::check(column->get_ColumnDataType(&type), column.get(), IID__DataColumn);
            rt::check(column->get_Length(&length), column.get(), IID__DataColumn);
            rt::check(column->get_Value(value.put()), column.get(), IID__DataColumn);
            std::printf("  %-6s ColumnDataType %-3d Length %-4d Value %s\n", name(column.get()).c_str(),
                        int(type), int(length), text(value).c_str());
        }
        rt::check(set->MoveNext(), set, IID__DataSet);
    }
    std::printf("%d rows\n", row);
}

int run(const std::string& database) {
    rt::ComPtr<_ODBCConnection> connection;
    if (HRESULT hr = CoCreateInstance(CLSID_ODBCConnection, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection,
                                      connection.putVoid());
        FAILED(hr)) {
        std::fprintf(stderr, "cannot create NUVA.ODBCConnection (0x%08X): is NUVA.dll registered? (regsvr --list)\n",
                     unsigned(hr));
        return 1;
    }
    try {
        const char* driver = std::getenv("NUVA_EXAMPLE_DRIVER");
        rt::Bstr connect(rt::fromUtf8(std::string("DRIVER=") + (driver && *driver ? driver : "SQLite3") +
                                      ";Database=" + database));
        rt::check(connection->put_ConnectionStr(connect.get()), connection.get(), IID__ODBCConnection);
        LONG shared = 0;  // the optional lUseCnID: 0, a connection of its own
        VARIANT_BOOL connected = 0;
        rt::check(connection->DoConnection(&shared, &connected), connection.get(), IID__ODBCConnection);
        std::printf("Connected to %s\n", database.c_str());

        execute(connection.get(), u"DROP TABLE IF EXISTS fruit");
        execute(connection.get(), u"CREATE TABLE fruit (id INTEGER, name VARCHAR(40), price REAL)");
        execute(connection.get(), u"INSERT INTO fruit VALUES (1, 'apple', 0.5)");
        execute(connection.get(), u"INSERT INTO fruit VALUES (2, 'pear', 0.75)");
        execute(connection.get(), u"INSERT INTO fruit VALUES (3, 'crème brûlée', 4.25)");
        execute(connection.get(), u"INSERT INTO fruit VALUES (4, 'no price', NULL)");
        std::printf("Created table fruit with 4 rows\n");

        // The values for the placeholders, in order: numbers go in bare, text quoted.
        rt::SafeArray values = rt::SafeArray::ofVariants({rt::Variant(5.0), rt::Variant(u"pear")});
        rt::Bstr query(u"SELECT id, name, price FROM fruit WHERE (price < ? OR price IS NULL) AND name <> ? ORDER BY id");
        SAFEARRAY* array = values.detach();
        rt::ComPtr<_DataSet> set;
        HRESULT hr = connection->OpenDataSet(query.get(), &array, set.put());
        values = rt::SafeArray::attach(array);
        rt::check(hr, connection.get(), IID__ODBCConnection);
        printSet(set.get());
        // The connection is busy until every data set it opened is closed.
        rt::check(set->CloseStmt(), set.get(), IID__DataSet);
        VARIANT_BOOL closed = 0;
        rt::check(connection->CloseConnection(&closed), connection.get(), IID__ODBCConnection);
        std::printf("Closed\n");
        return 0;
    } catch (const rt::Error& e) {
        std::fprintf(stderr, "error 0x%08X from %s: %s\n", unsigned(e.number()), rt::toUtf8(e.source()).c_str(),
                     rt::toUtf8(e.description()).c_str());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (FAILED(CoInitialize(nullptr))) return 1;
    int status = run(argc > 1 ? argv[1] : "nuva-example.db");
    CoUninitialize();
    return status;
}
