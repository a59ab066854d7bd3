// What the side-by-side clients of NUVA.dll share: the library reached as any Automation client
// reaches it (created by its programmatic identifier from the registration regsvr wrote), and
// failures turned into exceptions that name the call.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "NUVA.h"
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

}  // namespace nuva::side
