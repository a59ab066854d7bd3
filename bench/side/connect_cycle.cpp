// Connect, select one row, read it, close, N times over, through NUVA.dll (the plain ODBC cycle
// is bench_side_odbc cycle).
//
//   bench_side_connect new CONNECTION-STRING QUERY N      a new ODBCConnection each cycle
//   bench_side_connect reused CONNECTION-STRING QUERY N   one ODBCConnection for every cycle
#include <cstdlib>
#include <cstring>

#include "bench/side/nuva_client.h"

namespace nuva::side {
namespace {

void nuvaCycle(Checksum& sum, _ODBCConnection& connection, BSTR connectionString, BSTR query) {
    connect(connection, connectionString);
    {
        auto set = openDataSet(connection, query);
        const auto columns = columnsOf(*set);
        scanRows(sum, *set, [&](int k, VARIANT* v) { check(columns[k]->get_Value(v), "Value"); });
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
    return runClient(argv[0], argv[2], argv[3], [&](BSTR connectionString, BSTR query) {
        Checksum sum;
        rt::ComPtr<_ODBCConnection> kept;
        if (reused) kept = newConnection();
        for (long c = 0; c < cycles; ++c) {
            rt::ComPtr<_ODBCConnection> connection = reused ? kept : newConnection();
            nuvaCycle(sum, *connection, connectionString, query);
        }
        return sum;
    });
}
