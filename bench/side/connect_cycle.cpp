// Connect, select one row, read it, close, N times over, through NUVA.dll (the plain ODBC cycle
// is bench_side_odbc cycle).
//
//   bench_side_connect new CONNECTION-STRING QUERY N      a new ODBCConnection each cycle
//   bench_side_connect reused CONNECTION-STRING QUERY N   one ODBCConnection for every cycle
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bench/side/checksum.h"
#include "bench/side/nuva_client.h"

namespace nuva::side {
namespace {

void nuvaCycle(Checksum& sum, _ODBCConnection& connection, BSTR connectionString, BSTR query) {
    connect(connection, connectionString);
    {
        auto set = openDataSet(connection, query);
        rt::ComPtr<Collection> columns;
        check(set->get_Columns(columns.put()), "Columns");
        VARIANT_BOOL eof = VARIANT_FALSE;
        for (check(set->get_EOF(&eof), "EOF"); eof == VARIANT_FALSE; check(set->get_EOF(&eof), "EOF")) {
            int64_t id = 0, n = 0;
            double r = 0;
            for (int32_t k = 0; k < 5; ++k) {
                VARIANT index{}, item{}, v{};
                index.vt = VT_I4;
                index.lVal = k + 1;
                check(columns->get_Item(index, &item), "Item");
                rt::ComPtr<_DataColumn> column;
                check(item.pdispVal->QueryInterface(IID__DataColumn, column.putVoid()), "QueryInterface");
                VariantClear(&item);
                check(column->get_Value(&v), "Value");
                if (v.vt == VT_BSTR) sum.text.addAscii(v.bstrVal, SysStringLen(v.bstrVal));
                else if (k == 1) r = v.dblVal;
                else (k == 0 ? id : n) = std::llround(v.dblVal);
                VariantClear(&v);
            }
            sum.addNumbers(id, r, n);
            ++sum.rows;
            check(set->MoveNext(), "MoveNext");
        }
        check(set->CloseStmt(), "CloseStmt");
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(connection.CloseConnection(&ok), "CloseConnection");
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    using namespace nuva::side;
    const char* mode = argc == 5 ? argv[1] : "";
    const bool reused = std::strcmp(mode, "reused") == 0;
    if (!reused && std::strcmp(mode, "new") != 0) {
        std::fprintf(stderr, "usage: %s new|reused CONNECTION-STRING QUERY CYCLES\n", argv[0]);
        return 2;
    }
    const long cycles = std::atol(argv[4]);
    try {
        Checksum sum;
        check(CoInitialize(nullptr), "CoInitialize");
        {
            rt::Bstr connectionString(rt::fromUtf8(argv[2]));
            rt::Bstr query(rt::fromUtf8(argv[3]));
            rt::ComPtr<_ODBCConnection> kept;
            if (reused) kept = newConnection();
            for (long c = 0; c < cycles; ++c) {
                rt::ComPtr<_ODBCConnection> connection = reused ? kept : newConnection();
                nuvaCycle(sum, *connection, connectionString.get(), query.get());
            }
        }
        CoUninitialize();
        sum.print();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
