// What the side-by-side clients of NUVA.dll share beyond bench/nuva_client.h: the checksum of a
// scan and the main of a client.
#pragma once

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "NUVA.h"
#include "autort/com.h"
#include "autort/ptr.hpp"
#include "autort/string.hpp"
#include "bench/nuva_client.h"
#include "bench/side/checksum.h"

namespace nuva::side {

using bench::check;
using bench::columnsOf;
using bench::connect;
using bench::newConnection;
using bench::openDataSet;

// The numbers of one row, gathered column by column.
struct Numbers {
    int64_t id = 0, n = 0;
    double r = 0;
};

// Adds column k's value (0-based) of the current row: text to sum, numbers to row. Numbers come
// as Doubles, text as BSTRs, a NULL number as 0.
inline void consume(Checksum& sum, int k, const VARIANT& v, Numbers& row) {
    if (k == 2 || k == 3) {
        if (v.vt != VT_BSTR) throw std::runtime_error("a text column's value is not a string");
        if (!sum.text.addAscii(v.bstrVal, SysStringLen(v.bstrVal))) throw std::runtime_error("text is not ASCII");
        return;
    }
    if (v.vt != VT_R8) throw std::runtime_error("a number column's value is not a Double");
    if (k == 1) row.r = v.dblVal;
    else (k == 0 ? row.id : row.n) = std::llround(v.dblVal);
}

// Adds every row of the set to sum, value(k, v) giving column k's value of the current row, and closes it.
template <class Value>
inline void scanRows(Checksum& sum, _DataSet& set, Value&& value) {
    VARIANT v;
    VariantInit(&v);
    for (VARIANT_BOOL eof = VARIANT_FALSE; check(set.get_EOF(&eof), "EOF"), eof == VARIANT_FALSE;
         check(set.MoveNext(), "MoveNext")) {
        Numbers row;
        for (int k = 0; k < 5; ++k) {
            value(k, &v);
            consume(sum, k, v, row);
            VariantClear(&v);
        }
        sum.addNumbers(row.id, row.r, row.n);
        ++sum.rows;
    }
    check(set.CloseStmt(), "CloseStmt");
}

// A client's main: the runtime initialised around body(connection string, query), whose checksum
// is printed; a failure is reported on stderr and gives exit code 1.
template <class Body>
int runClient(const char* program, const char* connection, const char* query, Body&& body) {
    try {
        check(CoInitialize(nullptr), "CoInitialize");
        Checksum sum;
        {
            rt::Bstr connectionString(rt::fromUtf8(connection));
            rt::Bstr text(rt::fromUtf8(query));
            sum = body(connectionString.get(), text.get());
        }
        CoUninitialize();
        sum.print();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

}  // namespace nuva::side
