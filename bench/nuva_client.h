// What the benchmarks that reach NUVA.dll as a client share: the library reached as any Automation
// client reaches it (created by its programmatic identifier from the registration regsvr wrote),
// failures turned into exceptions that name the call, and the early-bound scan over held columns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "NUVA.h"
#include "autort/com.h"
#include "autort/errorinfo.h"
#include "autort/ptr.hpp"
#include "autort/string.hpp"

namespace nuva::bench {

// Throws when hr failed, naming the call, its number and the error info's description.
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

// Registers the library at dll with the regsvr at regsvr, in the benchmark's own registry file
// (AUTOMATION_REGISTRY, unless the caller named one): never in the user's own registry.
inline void registerPrivately(const char* regsvr, const char* dll) {
    if (!std::getenv("AUTOMATION_REGISTRY"))
        setenv("AUTOMATION_REGISTRY", (std::filesystem::temp_directory_path() / "nuva-bench-registry.reg").c_str(), 1);
    const std::string command = std::string("'") + regsvr + "' '" + dll + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error(std::string("regsvr could not register ") + dll);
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

// Every column of a set, in order.
inline std::vector<rt::ComPtr<_DataColumn>> columnsOf(_DataSet& set) {
    rt::ComPtr<Collection> columns;
    check(set.get_Columns(columns.put()), "Columns");
    LONG count = 0;
    check(columns->get_Count(&count), "Count");
    std::vector<rt::ComPtr<_DataColumn>> out;
    for (int32_t i = 1; i <= count; ++i) {
        VARIANT index{}, item{};
        index.vt = VT_I4;
        index.lVal = i;
        check(columns->get_Item(index, &item), "Item");
        rt::ComPtr<_DataColumn> column;
        HRESULT hr = item.pdispVal->QueryInterface(IID__DataColumn, column.putVoid());
        VariantClear(&item);
        check(hr, "QueryInterface");
        out.push_back(column);
    }
    return out;
}

// Reads every column's Value of every row through the held columns, then closes the set; the
// rows read.
inline int64_t readHeldColumns(_DataSet& set, const std::vector<rt::ComPtr<_DataColumn>>& columns) {
    int64_t rows = 0;
    VARIANT value;
    VariantInit(&value);
    for (VARIANT_BOOL eof = VARIANT_FALSE; set.get_EOF(&eof), eof == VARIANT_FALSE; set.MoveNext()) {
        for (const auto& column : columns) {
            column->get_Value(&value);
            VariantClear(&value);
        }
        ++rows;
    }
    set.CloseStmt();
    return rows;
}

}  // namespace nuva::bench
