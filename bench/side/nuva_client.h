// What the side-by-side clients of NUVA.dll share: the library reached as any Automation client
// reaches it (created by its programmatic identifier from the registration regsvr wrote), and
// failures turned into exceptions that name the call.
#pragma once

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "NUVA.h"
#include "bench/side/checksum.h"
#include "autort/com.h"
#include "autort/errorinfo.h"
#include "autort/ptr.hpp"
#include "autort/string.hpp"

namespace nuva::side {

inline void check(HRESULT hr, const char* what) {
    if (SUCCEEDED(hr)) return;
    char code[16];
    std::snprintf(code, sizeof code, "%08X", unsigned(hr));
    std::string text = std::string(what) + " failed: 0x" + code;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description)
            text += " (" + rt::toUtf8(rt::String(description, SysStringLen(description))) + ")";
        SysFreeString(description);
        info->Release();
    }
    throw std::runtime_error(text);
}

inline rt::ComPtr<_ODBCConnection> newConnection() {
    CLSID clsid{};
    check(CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid), "CLSIDFromProgID");
    rt::ComPtr<_ODBCConnection> connection;
    check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__ODBCConnection, connection.putVoid()),
          "CoCreateInstance");
    return connection;
}

inline void connect(_ODBCConnection& connection, BSTR connectionString) {
    check(connection.put_ConnectionStr(connectionString), "ConnectionStr");
    LONG none = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(connection.DoConnection(&none, &ok), "DoConnection");
}

// OpenDataSet without placeholder values.
inline rt::ComPtr<_DataSet> openDataSet(_ODBCConnection& connection, BSTR sql) {
    SAFEARRAY* none = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    _DataSet* set = nullptr;
    HRESULT hr = connection.OpenDataSet(sql, &none, &set);
    SafeArrayDestroy(none);
    check(hr, "OpenDataSet");
    return rt::ComPtr<_DataSet>::attach(set);
}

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

// The five columns of a set.
inline std::vector<rt::ComPtr<_DataColumn>> columnsOf(_DataSet& set) {
    rt::ComPtr<Collection> columns;
    check(set.get_Columns(columns.put()), "Columns");
    std::vector<rt::ComPtr<_DataColumn>> out;
    for (int32_t i = 1; i <= 5; ++i) {
        VARIANT index{}, item{};
        index.vt = VT_I4;
        index.lVal = i;
        check(columns->get_Item(index, &item), "Item");
        rt::ComPtr<_DataColumn> column;
        check(item.pdispVal->QueryInterface(IID__DataColumn, column.putVoid()), "QueryInterface");
        VariantClear(&item);
        out.push_back(column);
    }
    return out;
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
