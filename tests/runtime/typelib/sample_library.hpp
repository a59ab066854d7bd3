// A small library with every record kind of the image format, built by hand so that the format
// tests do not depend on the IDL compiler.
#pragma once

#include "autort/typelib_image.hpp"

namespace typelib_test {

// Only the first field varies, so two ids from here differ exactly when their d1 values do; the
// tail is the same filler for all of them.
inline GUID guidOf(uint32_t d1) { return GUID{d1, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// Records refer to one another by position, so the order of the pushes matters: Colors lands at
// index 0 of lib.types, _Thing at 1, __Thing at 2 and Thing at 3. A type inserted earlier would
// shift the indexes that the class at the end passes to localRef.
inline rt::tlb::Library sampleLibrary() {
    using namespace rt::tlb;
    Library lib;
    lib.guid = guidOf(0x100);
    lib.name = "Sample";
    lib.doc = "Sample library \xC3\xA9";  // non-ASCII text survives
    lib.lcid = 1033;
    lib.major = 1;
    lib.minor = 2;
    lib.imports.push_back(Import{guidOf(0x200), 2, 0, 0, "stdole2.tlb"});
    lib.extRefs.push_back(ExtRef{0, guidOf(0x201), "IDispatch"});

    // Each intern call returns a handle that a later descriptor uses as its element, so inner
    // types come first: VARIANT, then SAFEARRAY of it, then a pointer to that array.
    uint32_t tBstr = lib.intern({VT_BSTR, 0});
    uint32_t tPBstr = lib.intern({VT_PTR, tBstr});
    uint32_t tHr = lib.intern({VT_HRESULT, 0});
    uint32_t tI4 = lib.intern({VT_I4, 0});
    uint32_t tPI4 = lib.intern({VT_PTR, tI4});
    uint32_t tVar = lib.intern({VT_VARIANT, 0});
    uint32_t tSa = lib.intern({VT_SAFEARRAY, tVar});
    uint32_t tPSa = lib.intern({VT_PTR, tSa});
    uint32_t tVoid = lib.intern({VT_VOID, 0});

    TypeEntry colors;
    colors.kind = TKIND_ENUM;
    colors.name = "Colors";
    colors.guid = guidOf(0x300);
    // A negative constant and a positive one, so that a reader which loses the sign of the stored
    // value is noticed.
    colors.vars.push_back(Var{0x40000000, "Red", "Red", 0, 0, VAR_CONST, tI4, Value{VT_I4, -9, 0, {}}});
    colors.vars.push_back(Var{0x40000001, "Blue", "", 0, 0, VAR_CONST, tI4, Value{VT_I4, 4, 0, {}}});
    lib.types.push_back(colors);

    TypeEntry iface;
    iface.kind = TKIND_INTERFACE;
    iface.name = "_Thing";
    iface.guid = guidOf(0x301);
    iface.flags = TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE |
                  TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    iface.major = 1;
    // Ten slots: three from IUnknown, four from IDispatch (0 to 6), then Name, Run and Connect at
    // 7, 8 and 9. A further function needs the next slot and a larger count.
    iface.vtblSlots = 10;
    iface.impls.push_back(ImplType{externalRef(0), 0});
    Func get;
    get.memid = 0;
    get.name = "Name";
    get.invkind = INVOKE_PROPERTYGET;
    get.slot = 7;
    get.returnType = tHr;
    get.params.push_back(Param{"", PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, tPBstr, std::nullopt});
    iface.funcs.push_back(get);
    Func run;
    run.memid = 0x60030001;
    run.name = "Run";
    run.doc = "Runs it";
    run.slot = 8;
    // By the type library convention, -1 marks a vararg function: its last parameter is a
    // SAFEARRAY of VARIANT that collects the remaining arguments.
    run.optCount = -1;
    run.returnType = tHr;
    run.params.push_back(Param{"sSQL", PARAMFLAG_FIN, tBstr, std::nullopt});
    run.params.push_back(Param{"Args", PARAMFLAG_FIN | PARAMFLAG_FOUT, tPSa, std::nullopt});
    iface.funcs.push_back(run);
    Func opt;
    opt.memid = 0x60030002;
    opt.name = "Connect";
    opt.slot = 9;
    opt.returnType = tHr;
    // The parameter is a pointer to long, yet its default is stored as the plain long it points
    // to.
    opt.params.push_back(Param{"lId", PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT,
                               tPI4, Value{VT_I4, 0, 0, {}}});
    opt.params.push_back(Param{"sWho", PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, tBstr,
                               Value{VT_BSTR, 0, 0, "me"}});
    iface.funcs.push_back(opt);
    lib.types.push_back(iface);

    TypeEntry events;
    events.kind = TKIND_DISPATCH;
    events.name = "__Thing";
    events.guid = guidOf(0x302);
    events.flags = TYPEFLAG_FHIDDEN | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
    events.impls.push_back(ImplType{externalRef(0), 0});
    Func fired;
    fired.memid = 1;
    fired.name = "Fired";
    fired.funckind = FUNC_DISPATCH;
    fired.returnType = tVoid;
    events.funcs.push_back(fired);
    events.vars.push_back(Var{2, "Level", "", 0, 0, VAR_DISPATCH, tI4, std::nullopt});
    lib.types.push_back(events);

    TypeEntry cls;
    cls.kind = TKIND_COCLASS;
    cls.name = "Thing";
    cls.guid = guidOf(0x303);
    cls.flags = TYPEFLAG_FCANCREATE;
    // Both entries are defaults without conflict, because FSOURCE sets the second apart: _Thing is
    // the default interface the class implements, __Thing the default one it raises events on.
    cls.impls.push_back(ImplType{localRef(1), IMPLTYPEFLAG_FDEFAULT});
    cls.impls.push_back(ImplType{localRef(2), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE});
    lib.types.push_back(cls);
    return lib;
}

}  // namespace typelib_test
