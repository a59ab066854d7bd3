// The demo: a client of NUVA.dll that knows no NUVA header. It creates NUVA.ODBCConnection by its
// programmatic identifier and drives it late-bound, through IDispatch names, against a new SQLite
// database file: connect (hearing BeforeConnect through a connection point), create and fill a
// table, open a data set with placeholders and print it as a table, and show one error the way a
// client receives it.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "autort/classinfo.h"
#include "autort/com.h"
#include "autort/connpoint.h"
#include "autort/dispatch.h"
#include "autort/enumvariant.h"
#include "autort/object.hpp"
#include "autort/typeinfo.h"
#include "autort/variant.hpp"

namespace {

// A failed late-bound call, as the client sees it.
struct ClientError {
    // Holds the scode of the server's exception, or the failed call's own HRESULT with an empty
    // source when the server gave no exception details.
    HRESULT number;
    std::string source;
    std::string description;
};

std::string utf8(BSTR b) { return rt::toUtf8(rt::fromBstr(b)); }

class Late {
public:
    explicit Late(rt::ComPtr<IDispatch> object) : object_(std::move(object)) {}

    // Both flags are passed because a late-bound client cannot tell a property from a method that
    // returns a value; the object accepts whichever fits.
    rt::Variant get(const char16_t* name, std::vector<rt::Variant> args = {}) {
        return invoke(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args));
    }
    void put(const char16_t* name, rt::Variant value) {
        invoke(name, DISPATCH_PROPERTYPUT, {std::move(value)});
    }
    rt::Variant call(const char16_t* name, std::vector<rt::Variant> args = {}) {
        return invoke(name, DISPATCH_METHOD, std::move(args));
    }
    IDispatch* get() const { return object_.get(); }

private:
    rt::Variant invoke(const char16_t* name, WORD flags, std::vector<rt::Variant> args) {
        // A copy, because GetIDsOfNames takes pointers to writable characters.
        rt::String text = name;
        LPOLESTR names[] = {text.data()};
        DISPID id = 0;
        if (HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr))
            throw ClientError{hr, "", "no member " + rt::toUtf8(text)};
        std::reverse(args.begin(), args.end());  // DISPPARAMS holds them last to first
        // A property put must pass its new value as an argument named DISPID_PROPERTYPUT. The
        // variable is declared out here because params keeps its address until Invoke returns.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        if (flags == DISPATCH_PROPERTYPUT) params.rgdispidNamedArgs = &named, params.cNamedArgs = 1;
        rt::Variant result;
        EXCEPINFO excep{};
        HRESULT hr = object_->Invoke(id, IID_NULL, 0, flags, &params, result.put(), &excep, nullptr);
        if (hr == DISP_E_EXCEPTION) {
            // The strings in excep belong to the caller. They are copied into the error first and
            // freed afterwards, before the throw leaves this block.
            ClientError e{excep.scode, utf8(excep.bstrSource), utf8(excep.bstrDescription)};
            SysFreeString(excep.bstrSource);
            SysFreeString(excep.bstrDescription);
            SysFreeString(excep.bstrHelpFile);
            throw e;
        }
        if (FAILED(hr)) throw ClientError{hr, "", "the call " + rt::toUtf8(text) + " failed"};
        return result;
    }

    rt::ComPtr<IDispatch> object_;
};

Late objectOf(const rt::Variant& v) { return Late(v.toObject().as<IDispatch>()); }

// An empty variant prints as nothing, and one with no string form, such as Null, as "?". The
// conversion writes to a separate variant, so v keeps its type.
std::string textOf(const rt::Variant& v) {
    if (v.isEmpty()) return "";
    rt::Variant text;
    if (FAILED(VariantChangeType(text.put(), &v, 0, VT_BSTR))) return "?";
    return utf8(text.bstrVal);
}

// The demo's event sink: prints every event it hears with the name the type library gives it.
class Sink final : public rt::Implements<Sink, rt::Object, IDispatch> {
public:
    // `events` may be null when the class information could not be read. demo then never advises
    // the sink, and so Invoke can use events_ without a test.
    explicit Sink(rt::ComPtr<ITypeInfo> events) : events_(std::move(events)) {}

    HRESULT GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names are not resolved here: an event source calls a sink by the member ids of its own event
    // interface.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        BSTR name = nullptr;
        UINT count = 0;
        events_->GetNames(member, &name, 1, &count);
        // A count of 0 means that the type information has no name for this id, and "?" is printed
        // in its place.
        std::printf("Event %s (member id %d) heard by the demo's sink\n", count ? utf8(name).c_str() : "?",
                    static_cast<int>(member));
        SysFreeString(name);
        return S_OK;
    }

private:
    rt::ComPtr<ITypeInfo> events_;
};

// The default source interface of the object's class, from its class information.
rt::ComPtr<ITypeInfo> eventInterface(IDispatch* object) {
    rt::ComPtr<IProvideClassInfo> info = rt::ComPtr<IDispatch>(object).as<IProvideClassInfo>();
    rt::ComPtr<ITypeInfo> coclass;
    if (!info || FAILED(info->GetClassInfo(coclass.put()))) return nullptr;
    TYPEATTR* attr = nullptr;
    if (FAILED(coclass->GetTypeAttr(&attr))) return nullptr;
    // Copied out because attr is no longer valid once ReleaseTypeAttr has run.
    UINT impls = attr->cImplTypes;
    coclass->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < impls; ++i) {
        INT flags = 0;
        HREFTYPE ref = 0;
        rt::ComPtr<ITypeInfo> iface;
        // A class can list several source interfaces as well as its ordinary ones, so both flags
        // are required: the one marked as source and default is what a client connects to.
        if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) && (flags & IMPLTYPEFLAG_FSOURCE) &&
            (flags & IMPLTYPEFLAG_FDEFAULT) && SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)) &&
            SUCCEEDED(coclass->GetRefTypeInfo(ref, iface.put())))
            return iface;
    }
    return nullptr;
}

// Characters on the screen, not bytes.
size_t width(const std::string& text) {
    // In UTF-8 each byte after the first of a character has the form 10xxxxxx and is not counted:
    // "crème brûlée" is 15 bytes but 12 characters.
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Reads the set to its end and prints its rows under the column names.
void printTable(Late& set) {
    Late columns = objectOf(set.get(u"Columns"));
    std::vector<Late> cols;
    // Row 0 is reserved for the column names, so they take part in the width calculation like any
    // data row.
    std::vector<std::vector<std::string>> rows(1);
    rt::ComPtr<IEnumVARIANT> items = columns.get(u"_NewEnum").toObject().as<IEnumVARIANT>();
    for (rt::Variant item; items && items->Next(1, item.put(), nullptr) == S_OK;) {
        cols.push_back(objectOf(item));
        rows[0].push_back(textOf(cols.back().get(u"Name")));
    }
    // The column objects are fetched once and asked for Value again on each row, as they follow
    // the set's position. EOF is tested before the first read, so an empty set prints just its
    // header.
    for (; !set.get(u"EOF").toBool(); set.call(u"MoveNext")) {
        rows.emplace_back();
        for (Late& column : cols) rows.back().push_back(textOf(column.get(u"Value")));
    }
    std::vector<size_t> widths(cols.size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
    // Padding is written as an empty string of the missing width, because a width given to printf
    // for the text itself would count bytes. Cells and rule both take the column's width plus
    // three characters, which keeps the bars aligned.
    for (size_t r = 0; r < rows.size(); ++r) {
        std::printf(" ");
        for (size_t i = 0; i < rows[r].size(); ++i)
            std::printf(" %s%*s |", rows[r][i].c_str(), int(widths[i] - width(rows[r][i])), "");
        std::printf("\n");
        if (r == 0) {
            std::printf(" ");
            for (size_t w : widths) std::printf("-%s-+", std::string(w, '-').c_str());
            std::printf("\n");
        }
    }
}

void run(Late& connection, const char16_t* sql) {
    rt::Variant text(sql);
    // ExecDirect takes its statement by reference, as a client's String variable.
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_BSTR;
    // Points at the string inside `text`, which stays its owner and has to outlive the call. If
    // the callee replaces the string, the new one lands in `text` and is what gets printed below.
    byRef.pbstrVal = &text.bstrVal;
    rt::Variant ref = rt::Variant::attach(byRef);
    connection.call(u"ExecDirect", {ref});
    std::printf("  %s\n", utf8(text.bstrVal).c_str());
}

int demo(const char* database) {
    CLSID clsid{};
    if (HRESULT hr = CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid); FAILED(hr)) {
        std::fprintf(stderr, "NUVA.ODBCConnection is not registered (0x%08X): run regsvr on NUVA.dll\n",
                     static_cast<unsigned>(hr));
        return 1;
    }
    rt::ComPtr<IDispatch> created;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, created.putVoid());
        FAILED(hr)) {
        std::fprintf(stderr, "cannot create NUVA.ODBCConnection (0x%08X)\n", static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("Created NUVA.ODBCConnection by its programmatic identifier; every call below is late-bound\n");
    Late connection(created);

    rt::ComPtr<ITypeInfo> events = eventInterface(created.get());
    rt::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    rt::ComPtr<Sink> sink = rt::make<Sink>(events);
    TYPEATTR* attr = nullptr;
    auto container = created.as<IConnectionPointContainer>();
    if (events && container && SUCCEEDED(events->GetTypeAttr(&attr))) {
        // The interface id is copied before the attributes are released, then used to find the
        // matching connection point. Advising happens ahead of DoConnection; later, BeforeConnect
        // would be missed.
        GUID source = attr->guid;
        events->ReleaseTypeAttr(attr);
        if (SUCCEEDED(container->FindConnectionPoint(source, point.put())))
            point->Advise(static_cast<IDispatch*>(sink.get()), &cookie);
    }

    connection.put(u"ConnectionStr", rt::Variant(u"DRIVER=SQLite3;Database=" + rt::fromUtf8(database)));
    connection.call(u"DoConnection");
    std::printf("Connected to %s (ConectionID %d)\n", database, connection.get(u"ConectionID").toInt32());

    std::printf("Ran:\n");
    run(connection, u"CREATE TABLE fruit (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, price REAL)");
    run(connection, u"INSERT INTO fruit (name, price) VALUES ('apple', 0.5)");
    run(connection, u"INSERT INTO fruit (name, price) VALUES ('pear', 0.75)");
    run(connection, u"INSERT INTO fruit (name, price) VALUES ('crème brûlée', 4.2)");

    const char16_t* query = u"SELECT id, name, price FROM fruit WHERE price < ? AND name <> ? ORDER BY id";
    std::printf("Opened a data set: %s\n  with ? = 5 and ? = 'pear'\n", rt::toUtf8(query).c_str());
    // The arguments after the query fill its placeholders in order. Of the three rows, pear is
    // excluded by name, and apple at 0.5 and crème brûlée at 4.2 are below 5, so two are printed.
    Late set = objectOf(connection.call(u"OpenDataSet", {rt::Variant(query), rt::Variant(5.0), rt::Variant(u"pear")}));
    printTable(set);
    set.call(u"CloseStmt");

    std::printf("An error, as the client receives it:\n");
    try {
        // No such table was created, so the call is expected to throw; run then never reaches its
        // own printf.
        run(connection, u"SELECT * FROM vegetables");
    } catch (const ClientError& e) {
        std::string description = e.description;
        // The driver's message is joined with "\r\n". Each one becomes a newline plus an indent
        // that lines up with the text above; the replacement holds no "\r\n", so the search ends.
        for (size_t at; (at = description.find("\r\n")) != std::string::npos;) description.replace(at, 2, "\n              ");
        std::printf("  number      0x%08X\n  source      %s\n  description %s\n", static_cast<unsigned>(e.number),
                    e.source.c_str(), description.c_str());
    }

    connection.call(u"CloseConnection");
    // Ends the subscription, so that the source lets go of the sink; done last, so that events
    // raised while closing are still heard.
    if (point) point->Unadvise(cookie);
    std::printf("Closed: table fruit with 3 rows in %s\n", database);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATABASE-FILE\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    if (FAILED(CoInitialize(nullptr))) return 1;
    int status = 1;
    try {
        // demo's COM pointers are locals, released by its return or by the unwinding of an
        // exception, and so before CoUninitialize. After a ClientError the status is still 1.
        status = demo(argv[1]);
    } catch (const ClientError& e) {
        std::fprintf(stderr, "error 0x%08X from %s: %s\n", static_cast<unsigned>(e.number), e.source.c_str(),
                     e.description.c_str());
    }
    CoUninitialize();
    return status;
}
