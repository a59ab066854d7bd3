// What ITypeLib and ITypeInfo say about widgets.idl, compiled by idlc: every answer a client or
// the dispatch engine reads, against the IDL's tables.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/runtime/typelib/widgets_lib.hpp"

namespace {

// Loads the widgets library and compares what ITypeLib and ITypeInfo report with tables of
// expected values. The Described fixture holds the library, and helpers turn parameter lists,
// defaults and names into short text, so that a whole signature is compared as one string.
// kWidgetMembers is shared by the tests of both views of the dual interface _Widget: the vtable
// view, where functions return HRESULT, and the dispatch view, where the retval parameter becomes
// the result. Its order is the function order, so a row's position gives both its GetFuncDesc
// index and its vtable slot.
constexpr GUID kWidgetsLib = {0x698B685C, 0x4E29, 0x4FCE, {0xA8, 0x8E, 0x39, 0xCA, 0xE5, 0x3C, 0x7A, 0x38}};
constexpr GUID kWidgetIid = {0x916D2270, 0x2ABF, 0x43D0, {0x85, 0x96, 0x2C, 0xA0, 0x6B, 0xCA, 0xF8, 0x75}};
constexpr GUID kStdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kCollection = {0x4D44DB24, 0x62A2, 0x41C8, {0xBB, 0x00, 0x14, 0xBF, 0x1E, 0x86, 0xAF, 0x6A}};

// The type prefix keeps equal numbers of different types apart. std::to_string writes six
// decimals, so a default of 2.5 reads "R8 2.500000", as the table spells it; a type without a
// case, such as VT_BOOL, reads "vt11".
std::string valueText(const VARIANT& v) {
    switch (v.vt) {
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_R8: return "R8 " + std::to_string(v.dblVal);
    case VT_BSTR: return "BSTR " + u8(v.bstrVal);
    default: return "vt" + std::to_string(v.vt);
    }
}

// "in out opt default(I4 0) long* lUseCnID; out retval VARIANT_BOOL* ok"
std::string paramsText(ITypeInfo* info, const FUNCDESC* fd) {
    BSTR names[32] = {};
    UINT count = 0;
    // Checks that names can be had for every function described; they do not go into the returned
    // text.
    EXPECT_EQ(info->GetNames(fd->memid, names, 32, &count), S_OK);
    // A property's get and put share the member id; GetNames answers for the first of them.
    std::string out;
    for (SHORT k = 0; k < fd->cParams; ++k) {
        const ELEMDESC& e = fd->lprgelemdescParam[k];
        // The words are appended in the fixed order in, out, retval, opt, default, and the
        // expected strings must follow it. Connect gives "in out opt default(I4 0) long*; out
        // retval VARIANT_BOOL*".
        USHORT f = e.paramdesc.wParamFlags;
        if (k) out += "; ";
        if (f & PARAMFLAG_FIN) out += "in ";
        if (f & PARAMFLAG_FOUT) out += "out ";
        if (f & PARAMFLAG_FRETVAL) out += "retval ";
        if (f & PARAMFLAG_FOPT) out += "opt ";
        if (f & PARAMFLAG_FHASDEFAULT) {
            // pparamdescex is read only under this flag, as it has no meaning for a parameter
            // without a default. cBytes has to state the size of the structure.
            EXPECT_EQ(e.paramdesc.pparamdescex->cBytes, sizeof(PARAMDESCEX));
            out += "default(" + valueText(e.paramdesc.pparamdescex->varDefaultValue) + ") ";
        }
        out += typeText(info, e.tdesc);
    }
    for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
    return out;
}

// Joins the member's name and its parameter names with commas, as in "Exec,sSQL,ok". At most 32
// names are fetched, and each string is freed once copied.
std::string namesText(ITypeInfo* info, MEMBERID memid) {
    BSTR names[32] = {};
    UINT count = 0;
    EXPECT_EQ(info->GetNames(memid, names, 32, &count), S_OK);
    std::string out;
    for (UINT k = 0; k < count; ++k) {
        out += (k ? "," : "") + u8(names[k]);
        SysFreeString(names[k]);
    }
    return out;
}

// One row for each function, so a property with a get and a put takes two rows with the same
// memid.
struct Member {
    const char* name;
    MEMBERID memid;
    INVOKEKIND kind;
    // Counts optional parameters that have no default: Add has three optional ones, two with
    // defaults, which gives 1, and Connect gives 0. The value -1 marks Open, whose
    // SAFEARRAY(VARIANT) takes a variable number of arguments.
    SHORT cParamsOpt;
    WORD flags;
    const char* params;    // vtable view
    const char* dispatch;  // dispatch view: parameters -> result
};

// Keep the rows in the library's function order. Row 2, Exec, must be what GetFuncDesc(2) returns,
// and inserting a row moves the expected slot of all the rows after it.
const Member kWidgetMembers[] = {
    {"Name", 0x68030000, INVOKE_PROPERTYGET, 0, 0, "out retval BSTR*", "-> BSTR"},
    {"Name", 0x68030000, INVOKE_PROPERTYPUT, 0, 0, "in BSTR", "in BSTR -> void"},
    {"Exec", 0x6003000B, INVOKE_FUNC, 0, 0, "in out BSTR*; out retval VARIANT_BOOL*", "in out BSTR* -> VARIANT_BOOL"},
    {"Size", 0x68030001, INVOKE_PROPERTYPUT, 0, 0, "in short", "in short -> void"},
    {"Size", 0x68030001, INVOKE_PROPERTYGET, 0, 0, "out retval short*", "-> short"},
    {"Open", 0x60030012, INVOKE_FUNC, -1, 0, "in BSTR; in out SAFEARRAY(VARIANT)*; out retval _Widget**",
     "in BSTR; in out SAFEARRAY(VARIANT)* -> _Widget*"},
    {"Timeout", 0x68030002, INVOKE_PROPERTYGET, 0, 0, "out retval long*", "-> long"},
    {"Connect", 0x60030018, INVOKE_FUNC, 0, 0, "in out opt default(I4 0) long*; out retval VARIANT_BOOL*",
     "in out opt default(I4 0) long* -> VARIANT_BOOL"},
    {"Ratio", 0, INVOKE_PROPERTYGET, 0, 0, "out retval double*", "-> double"},
    {"Color", 0x68030004, INVOKE_PROPERTYGET, 0, 0, "out retval Colors*", "-> Colors"},
    {"Color", 0x68030004, INVOKE_PROPERTYPUT, 0, 0, "in Colors", "in Colors -> void"},
    {"Items", 0x68030005, INVOKE_PROPERTYGET, 0, 0, "out retval Collection**", "-> Collection*"},
    {"oParent", 0x4003000B, INVOKE_PROPERTYGET, 0, 0, "out retval _Widget**", "-> _Widget*"},
    {"oParent", 0x4003000B, INVOKE_PROPERTYPUTREF, 0, 0, "in _Widget*", "in _Widget* -> void"},
    {"Add", 0x60030020, INVOKE_FUNC, 1, 0,
     "in VARIANT; in opt VARIANT; in opt default(BSTR k) BSTR; in opt default(R8 2.500000) double",
     "in VARIANT; in opt VARIANT; in opt default(BSTR k) BSTR; in opt default(R8 2.500000) double -> void"},
    {"Fail", 0x60030021, INVOKE_FUNC, 0, FUNCFLAG_FHIDDEN, "in long; in BSTR", "in long; in BSTR -> void"},
    {"Target", 0x68030006, INVOKE_PROPERTYGET, 0, 0, "out retval IDispatch**", "-> IDispatch*"},
    {"Swap", 0x60030022, INVOKE_FUNC, 0, 0, "in out VARIANT*; in out VARIANT_BOOL*; in out short*; in out Colors*; in out IUnknown**",
     "in out VARIANT*; in out VARIANT_BOOL*; in out short*; in out Colors*; in out IUnknown** -> void"},
};
// Taken from the table, so an added row also raises the function count and vtable size that the
// tests expect.
constexpr size_t kWidgetMemberCount = sizeof kWidgetMembers / sizeof kWidgetMembers[0];

class Described : public ::testing::Test {
protected:
    // googletest builds a new fixture object for every test, so this runs before each test body.
    rt::ComPtr<ITypeLib> lib = loadWidgets();
};

TEST_F(Described, LibraryAttributes) {
    TLIBATTR* a = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
    EXPECT_TRUE(a->guid == kWidgetsLib);
    EXPECT_EQ(a->lcid, 1033u);
    EXPECT_EQ(a->syskind, SYS_WIN32);
    EXPECT_EQ(a->wMajorVerNum, 1);
    EXPECT_EQ(a->wMinorVerNum, 2);
    EXPECT_EQ(a->wLibFlags, 0);
    lib->ReleaseTLibAttr(a);
    // file and context start with values that are not the expected ones, which proves that
    // GetDocumentation writes null and 0 instead of leaving them alone.
    BSTR name = nullptr, doc = nullptr, file = reinterpret_cast<BSTR>(1);
    DWORD context = 7;
    // The id -1 asks about the library itself, not about one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, &context, &file), S_OK);
    EXPECT_EQ(u8(name), "Widgets");
    EXPECT_EQ(u8(doc), "Widget test library");
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(context, 0u);
    SysFreeString(name);
    SysFreeString(doc);
}

TEST_F(Described, TypesInDeclarationOrderWithTheirKindsAndFlags) {
    // vft is in bytes: 7 * 8 is the three IUnknown and four IDispatch slots at eight bytes each.
    struct Row {
        const char* name;
        TYPEKIND kind;
        WORD flags;
        WORD funcs, vars, impls, vft;
    };
    // _Widget is dual but is reported as TKIND_DISPATCH with the 56 bytes of IDispatch; the slots
    // of its own members show only in the vtable view.
    const Row rows[] = {
        {"Colors", TKIND_ENUM, 0, 0, 3, 0, 0},
        {"_Widget", TKIND_DISPATCH,
         TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE,
         kWidgetMemberCount, 0, 1, 7 * 8},
        {"__Widget", TKIND_DISPATCH, TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE, 2, 1, 1, 7 * 8},
        {"Widget", TKIND_COCLASS, TYPEFLAG_FCANCREATE, 0, 0, 2, 0},
        {"Gadget", TKIND_COCLASS, 0, 0, 0, 1, 0},
    };
    ASSERT_EQ(lib->GetTypeInfoCount(), std::size(rows));
    for (UINT i = 0; i < std::size(rows); ++i) {
        rt::ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        EXPECT_EQ(nameOf(info.get()), rows[i].name);
        TYPEKIND kind;
        // The kind is available from the library and from the type's attributes, and both must
        // agree.
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, rows[i].kind) << rows[i].name;
        Attr a(info.get());
        EXPECT_EQ(a->typekind, rows[i].kind) << rows[i].name;
        EXPECT_EQ(a->wTypeFlags, rows[i].flags) << rows[i].name;
        EXPECT_EQ(a->cFuncs, rows[i].funcs) << rows[i].name;
        EXPECT_EQ(a->cVars, rows[i].vars) << rows[i].name;
        EXPECT_EQ(a->cImplTypes, rows[i].impls) << rows[i].name;
        EXPECT_EQ(a->cbSizeVft, rows[i].vft) << rows[i].name;
        EXPECT_EQ(a->lcid, 1033u);
        EXPECT_EQ(a->memidConstructor, MEMBERID_NIL);
        rt::ComPtr<ITypeLib> owner;
        // 99 is no valid index here, so an index that was never written cannot pass for the right
        // one.
        UINT index = 99;
        ASSERT_EQ(info->GetContainingTypeLib(owner.put(), &index), S_OK);
        EXPECT_EQ(index, i);
    }
    // Five types have the indexes 0 to 4, so 5 is the first one refused. The temporary ComPtr
    // lives until the end of the full expression, which keeps the put() pointer valid during the
    // call.
    EXPECT_EQ(lib->GetTypeInfo(5, rt::ComPtr<ITypeInfo>().put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Described, DualInterfaceVtableViewGivesSlotsParametersAndDefaults) {
    // Gets the interface half of the dual type, which has the same GUID but a different kind and
    // vtable size.
    auto vt = vtableView(typeNamed(lib.get(), "_Widget").get());
    ASSERT_TRUE(vt);
    Attr a(vt.get());
    EXPECT_EQ(a->typekind, TKIND_INTERFACE);
    EXPECT_TRUE(a->guid == kWidgetIid);
    // The table's 18 functions follow the seven inherited slots: 25 slots of 8 bytes make 200.
    EXPECT_EQ(a->cbSizeVft, (7 + kWidgetMemberCount) * 8);
    EXPECT_EQ(a->cFuncs, kWidgetMemberCount);
    EXPECT_EQ(a->wMajorVerNum, 1);
    for (UINT i = 0; i < kWidgetMemberCount; ++i) {
        const Member& m = kWidgetMembers[i];
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(vt->GetFuncDesc(i, &fd), S_OK);
        EXPECT_EQ(fd->memid, m.memid) << m.name;
        EXPECT_EQ(fd->invkind, m.kind) << m.name;
        EXPECT_EQ(fd->funckind, FUNC_PUREVIRTUAL) << m.name;
        // The offset is in bytes and counts the inherited slots: Exec at index 2 is in slot 9, at
        // offset 72.
        EXPECT_EQ(fd->oVft, static_cast<SHORT>((7 + i) * 8)) << m.name;
        EXPECT_EQ(fd->cParamsOpt, m.cParamsOpt) << m.name;
        EXPECT_EQ(fd->wFuncFlags, m.flags) << m.name;
        // The retval stays in the parameter list in this view, and the function itself returns
        // HRESULT.
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_HRESULT) << m.name;
        EXPECT_EQ(paramsText(vt.get(), fd), m.params) << m.name;
        BSTR name = nullptr;
        ASSERT_EQ(vt->GetDocumentation(fd->memid, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(u8(name), m.name);
        SysFreeString(name);
        vt->ReleaseFuncDesc(fd);
    }
    // Starts non-null, to show that the failing call clears the output.
    FUNCDESC* none = reinterpret_cast<FUNCDESC*>(1);
    EXPECT_EQ(vt->GetFuncDesc(kWidgetMemberCount, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Described, DualInterfaceDispatchViewReturnsTheRetvalType) {
    auto info = typeNamed(lib.get(), "_Widget");
    for (UINT i = 0; i < kWidgetMemberCount; ++i) {
        const Member& m = kWidgetMembers[i];
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
        EXPECT_EQ(fd->funckind, FUNC_DISPATCH) << m.name;
        EXPECT_EQ(fd->memid, m.memid) << m.name;
        EXPECT_EQ(fd->invkind, m.kind) << m.name;
        EXPECT_EQ(fd->cParamsOpt, m.cParamsOpt) << m.name;
        std::string text = paramsText(info.get(), fd);
        // A member without parameters gives "-> BSTR", one with parameters "in BSTR -> void". The
        // retval is missing from the parameter part because it has become the result type.
        text += (text.empty() ? "-> " : " -> ") + typeText(info.get(), fd->elemdescFunc.tdesc);
        EXPECT_EQ(text, m.dispatch) << m.name;
        info->ReleaseFuncDesc(fd);
    }
}

TEST_F(Described, NamesOfMembersAndParameters) {
    auto disp = typeNamed(lib.get(), "_Widget");
    auto vt = vtableView(disp.get());
    // The two columns differ where a member has a retval: the vtable view names that parameter,
    // the dispatch view leaves it out, so "Exec,sSQL,ok" becomes "Exec,sSQL".
    struct Row {
        MEMBERID memid;
        const char* vtable;
        const char* dispatch;
    };
    const Row rows[] = {
        {0x6003000B, "Exec,sSQL,ok", "Exec,sSQL"},
        {0x68030000, "Name,Name", "Name"},  // the get comes first; its result is named
        {0x68030001, "Size,value", "Size,value"},  // here the put comes first
        {0x60030018, "Connect,lUseCnID,ok", "Connect,lUseCnID"},
        {0x4003000B, "oParent,oParent", "oParent"},
        {0x60030021, "Fail,number,source", "Fail,number,source"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(namesText(vt.get(), r.memid), r.vtable);
        EXPECT_EQ(namesText(disp.get(), r.memid), r.dispatch);
    }
    // Inherited members answer through the base.
    EXPECT_EQ(namesText(vt.get(), 0x60010003), "Invoke,dispidMember,riid,lcid,wFlags,pdispparams,pvarResult,pexcepinfo,puArgErr");
    BSTR names[2];
    // Starts at 5, so that the 0 expected after the failed lookup must have been written by
    // GetNames.
    UINT count = 5;
    EXPECT_EQ(vt->GetNames(0x7777, names, 2, &count), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(count, 0u);
    // Exec has three names in this view and the array has room for two; the list is cut short
    // without an error.
    ASSERT_EQ(vt->GetNames(0x6003000B, names, 2, &count), S_OK);  // cMaxNames bounds the answer
    EXPECT_EQ(count, 2u);
    SysFreeString(names[0]);
    SysFreeString(names[1]);
}

TEST_F(Described, IdsOfNamesIgnoreCase) {
    auto disp = typeNamed(lib.get(), "_Widget");
    // The first name is the member and the following ones are its parameters. A parameter's id is
    // its position, so ssql gives 0.
    struct Row {
        std::vector<const char16_t*> names;
        HRESULT hr;
        std::vector<MEMBERID> ids;
    };
    // A name that is not found gets MEMBERID_NIL and turns the result into an error, but names
    // that were found keep their ids, as with Exec and nope. The id 0 of ratio is a real member
    // id.
    const Row rows[] = {
        {{u"exec"}, S_OK, {0x6003000B}},
        {{u"EXEC", u"ssql"}, S_OK, {0x6003000B, 0}},
        {{u"connect", u"LUSECNID"}, S_OK, {0x60030018, 0}},
        {{u"ratio"}, S_OK, {0}},
        {{u"Exec", u"nope"}, DISP_E_UNKNOWNNAME, {0x6003000B, MEMBERID_NIL}},
        {{u"Execute"}, DISP_E_UNKNOWNNAME, {MEMBERID_NIL}},
    };
    for (const Row& r : rows) {
        std::vector<LPOLESTR> names;
        for (const char16_t* n : r.names) names.push_back(const_cast<LPOLESTR>(n));
        // Filled with a value that no row expects, so an entry left unwritten fails the
        // comparison.
        std::vector<MEMBERID> ids(names.size(), 12345);
        EXPECT_EQ(disp->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), r.hr)
            << rt::toUtf8(r.names[0]);
        EXPECT_EQ(ids, r.ids) << rt::toUtf8(r.names[0]);
    }
}

TEST_F(Described, DocumentationOfTypesMembersAndConstants) {
    struct Row {
        const char* type;
        // MEMBERID_NIL selects the type itself; other values select a member or an enum constant.
        MEMBERID memid;
        const char* name;
        const char* doc;
    };
    const Row rows[] = {
        {"_Widget", MEMBERID_NIL, "_Widget", "A widget"},
        {"_Widget", 0x68030000, "Name", "The widget's name"},
        {"_Widget", 0x6003000B, "Exec", ""},
        {"Colors", MEMBERID_NIL, "Colors", "Colours"},
        {"Colors", 0x40000000, "Red", "Red"},
        {"Colors", 0x40000002, "Blue", ""},
        {"Widget", MEMBERID_NIL, "Widget", "The widget class"},
    };
    for (const Row& r : rows) {
        auto info = typeNamed(lib.get(), r.type);
        BSTR name = nullptr, doc = nullptr;
        ASSERT_EQ(info->GetDocumentation(r.memid, &name, &doc, nullptr, nullptr), S_OK) << r.name;
        EXPECT_EQ(u8(name), r.name);
        EXPECT_EQ(u8(doc), r.doc) << r.name;
        SysFreeString(name);
        SysFreeString(doc);
    }
    auto info = typeNamed(lib.get(), "Colors");
    // Every output pointer may be null, and the unknown id must still be reported.
    EXPECT_EQ(info->GetDocumentation(0x1234, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Described, EnumConstants) {
    auto info = typeNamed(lib.get(), "Colors");
    // Listed by variable index. The -9 of Red checks that a negative value keeps its sign.
    const std::pair<const char*, LONG> expected[] = {{"Red", -9}, {"Green", 1}, {"Blue", 2}};
    for (UINT i = 0; i < std::size(expected); ++i) {
        VARDESC* vd = nullptr;
        ASSERT_EQ(info->GetVarDesc(i, &vd), S_OK);
        EXPECT_EQ(vd->varkind, VAR_CONST);
        EXPECT_EQ(vd->elemdescVar.tdesc.vt, VT_I4);
        // lVal is one member of a union, so the type is asserted before the value is read.
        ASSERT_EQ(vd->lpvarValue->vt, VT_I4);
        EXPECT_EQ(vd->lpvarValue->lVal, expected[i].second);
        EXPECT_EQ(namesText(info.get(), vd->memid), expected[i].first);
        info->ReleaseVarDesc(vd);
    }
    VARDESC* vd = nullptr;
    // Three constants have the indexes 0 to 2, so 3 is just past the end.
    EXPECT_EQ(info->GetVarDesc(3, &vd), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Described, DispinterfaceMembersAndProperties) {
    auto info = typeNamed(lib.get(), "__Widget");
    const std::pair<MEMBERID, const char*> funcs[] = {{1, "Fired"}, {2, "Changed"}};
    for (UINT i = 0; i < 2; ++i) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &fd), S_OK);
        EXPECT_EQ(fd->funckind, FUNC_DISPATCH);
        EXPECT_EQ(fd->invkind, INVOKE_FUNC);
        EXPECT_EQ(fd->memid, funcs[i].first);
        // Event methods are described with no result at all, unlike the vtable functions, which
        // return HRESULT.
        EXPECT_EQ(fd->elemdescFunc.tdesc.vt, VT_VOID);
        // Fired takes no parameters and Changed takes two, the what and how that the name list
        // below shows.
        EXPECT_EQ(fd->cParams, i == 0 ? 0 : 2);
        info->ReleaseFuncDesc(fd);
    }
    EXPECT_EQ(namesText(info.get(), 2), "Changed,what,how");
    VARDESC* vd = nullptr;
    // A property declared in a dispinterface is described as a variable of kind VAR_DISPATCH, not
    // as a get function.
    ASSERT_EQ(info->GetVarDesc(0, &vd), S_OK);
    EXPECT_EQ(vd->varkind, VAR_DISPATCH);
    EXPECT_EQ(vd->memid, 5);
    EXPECT_EQ(vd->wVarFlags, VARFLAG_FREADONLY);
    EXPECT_EQ(vd->elemdescVar.tdesc.vt, VT_I4);
    info->ReleaseVarDesc(vd);
    HREFTYPE ref;
    // Entry 0 of the implemented types is the base. The call gives a reference, which
    // GetRefTypeInfo then turns into the type.
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    rt::ComPtr<ITypeInfo> base;
    ASSERT_EQ(info->GetRefTypeInfo(ref, base.put()), S_OK);
    EXPECT_EQ(nameOf(base.get()), "IDispatch");
    // Only a dual interface has a vtable half.
    EXPECT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), TYPE_E_ELEMENTNOTFOUND);
}

TEST_F(Described, CoclassImplementedTypesAndFlags) {
    struct Row {
        const char* coclass;
        UINT index;
        const char* iface;
        TYPEKIND kind;
        INT flags;
    };
    // The index is the position in the coclass. Widget has two defaults, one for the interface it
    // implements and one for the events it sends, told apart by FSOURCE.
    const Row rows[] = {
        {"Widget", 0, "_Widget", TKIND_DISPATCH, IMPLTYPEFLAG_FDEFAULT},
        {"Widget", 1, "__Widget", TKIND_DISPATCH, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
        {"Gadget", 0, "_Widget", TKIND_DISPATCH, IMPLTYPEFLAG_FDEFAULT},  // the first one becomes the default
    };
    for (const Row& r : rows) {
        auto info = typeNamed(lib.get(), r.coclass);
        HREFTYPE ref;
        ASSERT_EQ(info->GetRefTypeOfImplType(r.index, &ref), S_OK);
        rt::ComPtr<ITypeInfo> iface;
        ASSERT_EQ(info->GetRefTypeInfo(ref, iface.put()), S_OK);
        EXPECT_EQ(nameOf(iface.get()), r.iface);
        EXPECT_EQ(Attr(iface.get())->typekind, r.kind);
        // Starts at -1, because 0 is a possible set of flags and would hide an output that was not
        // written.
        INT flags = -1;
        ASSERT_EQ(info->GetImplTypeFlags(r.index, &flags), S_OK);
        EXPECT_EQ(flags, r.flags) << r.coclass << r.index;
    }
    auto info = typeNamed(lib.get(), "Widget");
    HREFTYPE ref;
    EXPECT_EQ(info->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
    // A reference that the type never gave out must be refused, not followed.
    EXPECT_EQ(info->GetRefTypeInfo(0x0BADBEEF, rt::ComPtr<ITypeInfo>().put()), TYPE_E_ELEMENTNOTFOUND);
}

// IDispatch and Collection come from the runtime's standard library, without any registry.
TEST_F(Described, ReferencesIntoTheStandardLibrary) {
    auto vt = vtableView(typeNamed(lib.get(), "_Widget").get());
    HREFTYPE ref;
    ASSERT_EQ(vt->GetRefTypeOfImplType(0, &ref), S_OK);
    rt::ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(vt->GetRefTypeInfo(ref, dispatch.put()), S_OK);
    {
        Attr a(dispatch.get());
        EXPECT_TRUE(a->guid == IID_IDispatch);
        EXPECT_EQ(a->typekind, TKIND_INTERFACE);
        // The vtable size covers the three slots inherited from IUnknown, while cFuncs counts just
        // the four that IDispatch adds.
        EXPECT_EQ(a->cbSizeVft, 7 * 8);
        EXPECT_EQ(a->cFuncs, 4);
    }
    rt::ComPtr<ITypeLib> stdole;
    // The index output is optional, and null is accepted for it.
    ASSERT_EQ(dispatch->GetContainingTypeLib(stdole.put(), nullptr), S_OK);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(stdole->GetLibAttr(&la), S_OK);
    EXPECT_TRUE(la->guid == kStdole);
    EXPECT_EQ(la->wMajorVerNum, 2);
    stdole->ReleaseTLibAttr(la);

    // Items: [out, retval] Collection** value.
    FUNCDESC* fd = nullptr;
    // 11 is the position of Items in kWidgetMembers, counted from 0, and has to change if a row is
    // added above it.
    ASSERT_EQ(vt->GetFuncDesc(11, &fd), S_OK);
    // Refers to memory inside fd, so the whole chain is read before ReleaseFuncDesc.
    const TYPEDESC& t = fd->lprgelemdescParam[0].tdesc;
    // Collection** is a pointer to a pointer to a user-defined type. lptdesc and hreftype share a
    // union, so each vt is asserted before the next step relies on it.
    ASSERT_EQ(t.vt, VT_PTR);
    ASSERT_EQ(t.lptdesc->vt, VT_PTR);
    ASSERT_EQ(t.lptdesc->lptdesc->vt, VT_USERDEFINED);
    rt::ComPtr<ITypeInfo> collection;
    ASSERT_EQ(vt->GetRefTypeInfo(t.lptdesc->lptdesc->hreftype, collection.put()), S_OK);
    vt->ReleaseFuncDesc(fd);
    Attr ca(collection.get());
    EXPECT_TRUE(ca->guid == kCollection);
    EXPECT_EQ(ca->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(ca->wTypeFlags & TYPEFLAG_FDUAL);
}

TEST_F(Described, FindByGuidAndByName) {
    rt::ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kWidgetIid, info.put()), S_OK);
    EXPECT_EQ(nameOf(info.get()), "_Widget");
    // The library refers to Collection but does not contain it, so the search fails. info held
    // _Widget until now and must be null afterwards.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(kCollection, info.put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(info, nullptr);

    // A writable array, because IsName corrects the spelling in place.
    char16_t name[] = u"OPARENT";
    BOOL found = 0;
    ASSERT_EQ(lib->IsName(name, 0, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(rt::String(name), u"oParent");  // the library's spelling
    char16_t missing[] = u"Sprocket";
    ASSERT_EQ(lib->IsName(missing, 0, &found), S_OK);
    EXPECT_FALSE(found);

    char16_t widget[] = u"widget";
    ITypeInfo* infos[4] = {};
    MEMBERID ids[4] = {};
    // Holds the capacity of both arrays on entry and the number of matches on return, so it is set
    // to 4 again before the second search.
    USHORT count = 4;
    ASSERT_EQ(lib->FindName(widget, 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    // The whole name is matched, ignoring case: "widget" finds Widget but not _Widget or __Widget.
    EXPECT_EQ(nameOf(infos[0]), "Widget");
    // A match on a type's own name has no member id, so it gives MEMBERID_NIL.
    EXPECT_EQ(ids[0], MEMBERID_NIL);
    // FindName hands out a plain pointer with a reference, which the caller has to release.
    infos[0]->Release();
    char16_t member[] = u"name";
    count = 4;
    ASSERT_EQ(lib->FindName(member, 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);  // get and put are one member
    EXPECT_EQ(nameOf(infos[0]), "_Widget");
    EXPECT_EQ(ids[0], 0x68030000);
    infos[0]->Release();
}

TEST_F(Described, MembersNothingHereNeedsAnswerPlainly) {
    auto info = typeNamed(lib.get(), "_Widget");
    // Starts non-null, to show that an unimplemented call still clears its output.
    ITypeComp* comp = reinterpret_cast<ITypeComp*>(1);
    EXPECT_EQ(info->GetTypeComp(&comp), E_NOTIMPL);
    EXPECT_EQ(comp, nullptr);
    EXPECT_EQ(lib->GetTypeComp(&comp), E_NOTIMPL);
    // The variable's own address serves as a non-null start value.
    void* p = &p;
    EXPECT_EQ(info->AddressOfMember(0, INVOKE_FUNC, &p), E_NOTIMPL);
    EXPECT_EQ(p, nullptr);
    // Creating an instance needs a coclass, and _Widget is an interface, so the error names the
    // wrong kind instead of E_NOTIMPL.
    EXPECT_EQ(info->CreateInstance(nullptr, IID_IUnknown, &p), TYPE_E_WRONGTYPEKIND);
    BSTR s = nullptr;
    // DLL entries belong to module types, which _Widget is not.
    EXPECT_EQ(info->GetDllEntry(0, INVOKE_FUNC, &s, nullptr, nullptr), TYPE_E_BADMODULEKIND);
    EXPECT_EQ(info->GetMops(0, &s), E_NOTIMPL);
}

}  // namespace
