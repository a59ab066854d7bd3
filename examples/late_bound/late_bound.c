/* NUVA from C, late-bound: no NUVA header, only the runtime's C API. The class is created by its
 * programmatic identifier and every member is reached by name through IDispatch, as scripting
 * hosts do.
 *
 *   late_bound [database-file]     (default nuva-example.db; driver $NUVA_EXAMPLE_DRIVER or SQLite3)
 *
 * Does what the early-bound example does and prints the same lines. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "autort/bstr.h"
#include "autort/com.h"
#include "autort/dispatch.h"
#include "autort/safearray.h"
#include "autort/variant.h"

/* UTF-8 for printing; the caller frees the result. */
static char* utf8(const OLECHAR* s) {
    size_t n = s ? SysStringLen((BSTR)s) : 0, o = 0;
    char* out = malloc(n * 3 + 1);
    for (size_t i = 0; out && i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out[o++] = (char)c;
        } else if (c < 0x800) {
            out[o++] = (char)(0xC0 | c >> 6);
            out[o++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[o++] = (char)(0xE0 | c >> 12);
            out[o++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[o++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[o++] = (char)(0xF0 | c >> 18);
            out[o++] = (char)(0x80 | (c >> 12 & 0x3F));
            out[o++] = (char)(0x80 | (c >> 6 & 0x3F));
            out[o++] = (char)(0x80 | (c & 0x3F));
        }
    }
    if (out) out[o] = 0;
    return out;
}

/* A BSTR from UTF-8 text (well-formed input assumed: it comes from this program and its arguments). */
static BSTR bstr(const char* s) {
    size_t n = strlen(s), o = 0;
    OLECHAR* wide = malloc((n + 1) * sizeof(OLECHAR));
    for (size_t i = 0; wide && i < n;) {
        unsigned char b = (unsigned char)s[i];
        uint32_t c = b;
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra) c = b & (0x3F >> extra);
        for (++i; extra-- > 0 && i < n; ++i) c = c << 6 | ((unsigned char)s[i] & 0x3F);
        if (c >= 0x10000) {
            wide[o++] = (OLECHAR)(0xD800 + ((c - 0x10000) >> 10));
            wide[o++] = (OLECHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide[o++] = (OLECHAR)c;
        }
    }
    BSTR out = wide ? SysAllocStringLen(wide, (UINT)o) : NULL;
    free(wide);
    return out;
}

/* One late-bound call: the member by name, then Invoke; a failure prints the number, source and
 * description that the object gave and returns it. args are in parameter order. */
static HRESULT call(IDispatch* object, const char* name, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    BSTR member = bstr(name);
    DISPID id = 0;
    HRESULT hr = object->lpVtbl->GetIDsOfNames(object, &IID_NULL, &member, 1, 0, &id);
    SysFreeString(member);
    if (FAILED(hr)) {
        fprintf(stderr, "no member %s (0x%08X)\n", name, (unsigned)hr);
        return hr;
    }
    VARIANT reversed[8]; /* DISPPARAMS holds the arguments last to first */
    for (UINT i = 0; i < count && i < 8; ++i) reversed[count - 1 - i] = args[i];
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed, NULL, count, 0};
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO excep;
    memset(&excep, 0, sizeof excep);
    if (result) VariantInit(result);
    hr = object->lpVtbl->Invoke(object, id, &IID_NULL, 0, flags, &params, result, &excep, NULL);
    if (hr == DISP_E_EXCEPTION) {
        char* source = utf8(excep.bstrSource);
        char* description = utf8(excep.bstrDescription);
        fprintf(stderr, "error 0x%08X from %s: %s\n", (unsigned)excep.scode, source, description);
        free(source);
        free(description);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        return excep.scode ? excep.scode : hr;
    }
    if (FAILED(hr)) fprintf(stderr, "%s failed: 0x%08X\n", name, (unsigned)hr);
    return hr;
}

static HRESULT get(IDispatch* object, const char* name, VARIANT* result) {
    return call(object, name, DISPATCH_PROPERTYGET, NULL, 0, result);
}

static HRESULT execute(IDispatch* connection, const char* sql) {
    /* ExecDirect takes the statement by reference, as a client's String variable. */
    BSTR statement = bstr(sql);
    VARIANT arg, done;
    VariantInit(&arg);
    arg.vt = VT_BYREF | VT_BSTR;
    arg.pbstrVal = &statement;
    HRESULT hr = call(connection, "ExecDirect", DISPATCH_METHOD, &arg, 1, &done);
    VariantClear(&done);
    SysFreeString(statement);
    return hr;
}

/* A column value as text: Empty prints as nothing, a string as it is, a Double as the platform
 * writes it. */
static void printValue(VARIANT* value) {
    VARIANT text;
    VariantInit(&text);
    if (value->vt != VT_EMPTY && SUCCEEDED(VariantChangeType(&text, value, 0, VT_BSTR))) {
        char* s = utf8(text.bstrVal);
        printf("%s", s);
        free(s);
    }
    VariantClear(&text);
}

static HRESULT printColumn(IDispatch* column) {
    VARIANT name, type, length, value;
    HRESULT hr = get(column, "Name", &name);
    if (SUCCEEDED(hr)) hr = get(column, "ColumnDataType", &type);
    if (SUCCEEDED(hr)) hr = get(column, "Length", &length);
    if (SUCCEEDED(hr)) hr = get(column, "Value", &value);
    if (FAILED(hr)) return hr;
    char* n = utf8(name.bstrVal);
    printf("  %-6s ColumnDataType %-3d Length %-4d Value ", n, (int)type.lVal, (int)length.lVal);
    printValue(&value);
    printf("\n");
    free(n);
    VariantClear(&name);
    VariantClear(&value);
    return S_OK;
}

static HRESULT printSet(IDispatch* set) {
    VARIANT columns, count, eof;
    HRESULT hr = get(set, "Columns", &columns);
    if (FAILED(hr)) return hr;
    hr = get(columns.pdispVal, "Count", &count);
    int row = 0;
    while (SUCCEEDED(hr) && SUCCEEDED(hr = get(set, "EOF", &eof)) && !eof.boolVal) {
        printf("row %d\n", ++row);
        for (LONG i = 1; SUCCEEDED(hr) && i <= count.lVal; ++i) {
            VARIANT index, column;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            hr = call(columns.pdispVal, "Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &index, 1, &column);
            if (SUCCEEDED(hr)) hr = printColumn(column.pdispVal);
            VariantClear(&column);
        }
        if (SUCCEEDED(hr)) hr = call(set, "MoveNext", DISPATCH_METHOD, NULL, 0, NULL);
    }
    VariantClear(&columns);
    if (SUCCEEDED(hr)) printf("%d rows\n", row);
    return hr;
}

static HRESULT run(IDispatch* connection, const char* database) {
    const char* driver = getenv("NUVA_EXAMPLE_DRIVER");
    char connect[4096];
    snprintf(connect, sizeof connect, "DRIVER=%s;Database=%s", driver && *driver ? driver : "SQLite3", database);
    VARIANT arg, result;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = bstr(connect);
    HRESULT hr = call(connection, "ConnectionStr", DISPATCH_PROPERTYPUT, &arg, 1, NULL);
    VariantClear(&arg);
    /* DoConnection's lUseCnID is optional: called without it, it counts as 0. */
    if (SUCCEEDED(hr)) hr = call(connection, "DoConnection", DISPATCH_METHOD, NULL, 0, &result);
    if (FAILED(hr)) return hr;
    printf("Connected to %s\n", database);

    const char* statements[] = {
        "DROP TABLE IF EXISTS fruit",
        "CREATE TABLE fruit (id INTEGER, name VARCHAR(40), price REAL)",
        "INSERT INTO fruit VALUES (1, 'apple', 0.5)",
        "INSERT INTO fruit VALUES (2, 'pear', 0.75)",
        "INSERT INTO fruit VALUES (3, 'crème brûlée', 4.25)",
        "INSERT INTO fruit VALUES (4, 'no price', NULL)",
    };
    for (size_t i = 0; SUCCEEDED(hr) && i < sizeof statements / sizeof *statements; ++i)
        hr = execute(connection, statements[i]);
    if (FAILED(hr)) return hr;
    printf("Created table fruit with 4 rows\n");

    /* Late-bound, the values for the placeholders simply follow the SQL text. */
    VARIANT args[3];
    VariantInit(&args[0]);
    args[0].vt = VT_BSTR;
    args[0].bstrVal =
        bstr("SELECT id, name, price FROM fruit WHERE (price < ? OR price IS NULL) AND name <> ? ORDER BY id");
    VariantInit(&args[1]);
    args[1].vt = VT_R8;
    args[1].dblVal = 5;
    VariantInit(&args[2]);
    args[2].vt = VT_BSTR;
    args[2].bstrVal = bstr("pear");
    VARIANT set;
    hr = call(connection, "OpenDataSet", DISPATCH_METHOD, args, 3, &set);
    VariantClear(&args[0]);
    VariantClear(&args[2]);
    if (FAILED(hr)) return hr;
    hr = printSet(set.pdispVal);
    /* The connection is busy until every data set it opened is closed. */
    HRESULT closed = call(set.pdispVal, "CloseStmt", DISPATCH_METHOD, NULL, 0, NULL);
    VariantClear(&set);
    if (SUCCEEDED(hr)) hr = closed;
    if (SUCCEEDED(hr)) hr = call(connection, "CloseConnection", DISPATCH_METHOD, NULL, 0, &result);
    if (SUCCEEDED(hr)) printf("Closed\n");
    return hr;
}

int main(int argc, char** argv) {
    if (FAILED(CoInitialize(NULL))) return 1;
    CLSID clsid;
    IDispatch* connection = NULL;
    HRESULT hr = CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IDispatch, (void**)&connection);
    if (FAILED(hr)) {
        fprintf(stderr, "cannot create NUVA.ODBCConnection (0x%08X): is NUVA.dll registered? (regsvr --list)\n",
                (unsigned)hr);
    } else {
        hr = run(connection, argc > 1 ? argv[1] : "nuva-example.db");
        connection->lpVtbl->Release(connection);
    }
    CoUninitialize();
    return FAILED(hr) ? 1 : 0;
}
