// The scan through NUVA.dll, the three ways a client may bind:
//
//   bench_side_nuva early CONNECTION-STRING QUERY   vtables, the five DataColumn pointers held
//   bench_side_nuva item CONNECTION-STRING QUERY    vtables, Columns.Item(i).Value for every value
//   bench_side_nuva late CONNECTION-STRING QUERY    IDispatch::Invoke, member ids looked up once
#include <cstring>
#include <vector>

#include "bench/side/nuva_client.h"

namespace nuva::side {
namespace {

// Takes the five column pointers once, before the first row, and reads through them for the whole
// scan. This relies on a held column giving the value of whichever row is current after MoveNext.
Checksum scanEarly(_ODBCConnection& connection, BSTR query) {
    auto set = openDataSet(connection, query);
    const auto columns = columnsOf(*set);
    Checksum sum;
    scanRows(sum, *set, [&](int k, VARIANT* v) { check(columns[k]->get_Value(v), "Value"); });
    return sum;
}

// Repeats the whole path for every value: Columns, Item, QueryInterface, Value. Each reference
// gained on the way is given back before the next value.
Checksum scanItem(_ODBCConnection& connection, BSTR query) {
    auto set = openDataSet(connection, query);
    VARIANT item, index;
    VariantInit(&item);
    index.vt = VT_I4;
    Checksum sum;
    scanRows(sum, *set, [&](int k, VARIANT* v) {
        Collection* columns = nullptr;
        check(set->get_Columns(&columns), "Columns");
        // k counts from 0 and Item from 1, so k = 0 asks for item 1 and k = 4 for item 5.
        index.lVal = k + 1;
        // The result is kept and checked only after Release, because check throws and the
        // reference to columns would then be lost. get_Value below follows the same order.
        HRESULT hr = columns->get_Item(index, &item);
        columns->Release();
        check(hr, "Item");
        _DataColumn* column = nullptr;
        check(item.pdispVal->QueryInterface(IID__DataColumn, reinterpret_cast<void**>(&column)), "QueryInterface");
        // column holds its own reference from QueryInterface, so the item can go before the value
        // is read.
        VariantClear(&item);
        hr = column->get_Value(v);
        column->Release();
        check(hr, "Value");
    });
    return sum;
}

DISPID idOf(IDispatch& object, const char16_t* name) {
    // A writable copy, since GetIDsOfNames takes its names as non-const pointers.
    rt::String text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    check(object.GetIDsOfNames(IID_NULL, names, 1, 0, &id), "GetIDsOfNames");
    return id;
}

// result may be null.
void invoke(IDispatch& object, DISPID id, WORD flags, VARIANT* result, VARIANT* args = nullptr, UINT count = 0) {
    // Arguments go by position, with none named. Invoke expects them last one first, so a caller
    // with two or more must fill args in reverse.
    DISPPARAMS params{args, nullptr, count, 0};
    EXCEPINFO excep{};
    HRESULT hr = object.Invoke(id, IID_NULL, 0, flags, &params, result, &excep, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        // The description is copied before the strings are freed: on DISP_E_EXCEPTION the three
        // BSTRs belong to the caller, and SysFreeString accepts a null one.
        std::string text = "Invoke: " + rt::toUtf8(rt::String(excep.bstrDescription ? excep.bstrDescription : u""));
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        throw std::runtime_error(text);
    }
    check(hr, "Invoke");
}

// Moves the reference out of v rather than adding one. Marking v empty without VariantClear leaves
// the returned pointer as the sole owner, and v can take the next result.
rt::ComPtr<IDispatch> objectOf(VARIANT& v) {
    if (v.vt != VT_DISPATCH || !v.pdispVal) throw std::runtime_error("Invoke gave no object");
    auto out = rt::ComPtr<IDispatch>::attach(v.pdispVal);
    v.vt = VT_EMPTY;
    return out;
}

// Works through IDispatch alone. The member ids used per row are looked up before the loop, so
// each row costs only Invoke calls.
Checksum scanLate(IDispatch& connection, BSTR query) {
    VARIANT v, arg;
    VariantInit(&v);
    arg.vt = VT_BSTR;
    // Borrowed from the caller: arg is not cleared here, and the column loop below simply
    // overwrites it with an integer.
    arg.bstrVal = query;
    invoke(connection, idOf(connection, u"OpenDataSet"), DISPATCH_METHOD, &v, &arg, 1);
    rt::ComPtr<IDispatch> set = objectOf(v);
    const DISPID eofId = idOf(*set, u"EOF"), moveNextId = idOf(*set, u"MoveNext");
    invoke(*set, idOf(*set, u"Columns"), DISPATCH_PROPERTYGET, &v);
    rt::ComPtr<IDispatch> columns = objectOf(v);
    std::vector<rt::ComPtr<IDispatch>> cols;
    for (int32_t i = 1; i <= 5; ++i) {
        arg.vt = VT_I4;
        arg.lVal = i;
        // DISPID_VALUE names the default member, as in columns(i). Both flags are given so that it
        // may be a method or a property.
        invoke(*columns, DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &v, &arg, 1);
        cols.push_back(objectOf(v));
    }
    // The first column's id serves all five, which holds as long as they share one dispatch
    // interface.
    const DISPID valueId = idOf(*cols[0], u"Value");

    Checksum sum;
    for (;;) {
        invoke(*set, eofId, DISPATCH_PROPERTYGET, &v);
        if (v.vt != VT_BOOL) throw std::runtime_error("EOF is not a Boolean");
        if (v.boolVal != VARIANT_FALSE) break;
        Numbers row;
        for (int k = 0; k < 5; ++k) {
            invoke(*cols[k], valueId, DISPATCH_PROPERTYGET, &v);
            consume(sum, k, v, row);
            VariantClear(&v);
        }
        sum.addNumbers(row.id, row.r, row.n);
        ++sum.rows;
        invoke(*set, moveNextId, DISPATCH_METHOD, nullptr);
    }
    invoke(*set, idOf(*set, u"CloseStmt"), DISPATCH_METHOD, nullptr);
    return sum;
}

}  // namespace
}  // namespace nuva::side

int main(int argc, char** argv) {
    using namespace nuva::side;
    // A wrong argument count leaves mode empty, which matches none of the three names and so ends
    // in the usage message.
    const char* mode = argc == 4 ? argv[1] : "";
    if (std::strcmp(mode, "early") != 0 && std::strcmp(mode, "item") != 0 && std::strcmp(mode, "late") != 0) {
        std::fprintf(stderr, "usage: %s early|item|late CONNECTION-STRING QUERY\n", argv[0]);
        return 2;
    }
    return runClient(argv[0], argv[2], argv[3], [&](BSTR connectionString, BSTR query) {
        auto connection = newConnection();
        connect(*connection, connectionString);
        Checksum sum = std::strcmp(mode, "early") == 0  ? scanEarly(*connection, query)
                       : std::strcmp(mode, "item") == 0 ? scanItem(*connection, query)
                                                        : scanLate(*connection, query);
        // The scan's data set and columns were released when it returned, so the connection closes
        // with none of them still held here.
        VARIANT_BOOL ok = VARIANT_FALSE;
        check(connection->CloseConnection(&ok), "CloseConnection");
        return sum;
    });
}
