// Late-bound calls as a client makes them: names looked up with GetIDsOfNames, arguments handed
// to IDispatch::Invoke last-to-first, named arguments at the low end of rgvarg.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "autort/dispatch.h"
#include "autort/string.hpp"
#include "autort/variant.hpp"

namespace late {

struct Named {
    std::u16string name;  // a parameter's name, or empty for the value of a property put
    rt::Variant value;
};

// What one Invoke reported.
struct Outcome {
    HRESULT hr = E_UNEXPECTED;
    rt::Variant result;
    UINT argErr = 0xFFFF;
    SCODE scode = 0;
    rt::String source;
    rt::String description;
    bool helpFileNull = true;
    DWORD helpContext = 0;
};

// A by-reference argument: the callee may change what p points at.
inline rt::Variant ref(VARTYPE vt, void* p) {
    rt::Variant v;
    v.vt = VT_BYREF | vt;
    v.byref = p;
    return v;
}

inline rt::Variant missing() { return rt::Variant::error(DISP_E_PARAMNOTFOUND); }

inline HRESULT idOf(IDispatch* object, const std::u16string& name, DISPID* id) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

// Invokes member (by DISPID) with positional args in parameter order and named ones after them.
inline Outcome invokeId(IDispatch* object, DISPID member, WORD flags, std::vector<rt::Variant> args,
                        std::vector<std::pair<DISPID, rt::Variant>> named = {}) {
    std::vector<rt::Variant> rgvarg;
    std::vector<DISPID> ids;
    for (auto& n : named) {
        ids.push_back(n.first);
        rgvarg.push_back(n.second);
    }
    for (auto it = args.rbegin(); it != args.rend(); ++it) rgvarg.push_back(*it);
    DISPPARAMS dp{rgvarg.empty() ? nullptr : rgvarg.data(), ids.empty() ? nullptr : ids.data(),
                  static_cast<UINT>(rgvarg.size()), static_cast<UINT>(ids.size())};
    Outcome out;
    EXCEPINFO info{};
    out.hr = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, out.result.put(), &info, &out.argErr);
    out.scode = info.scode;
    out.source = rt::fromBstr(info.bstrSource);
    out.description = rt::fromBstr(info.bstrDescription);
    out.helpFileNull = info.bstrHelpFile == nullptr;
    out.helpContext = info.dwHelpContext;
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    return out;
}

// As invokeId, the member and the named arguments given by name.
inline Outcome invoke(IDispatch* object, const std::u16string& member, WORD flags, std::vector<rt::Variant> args,
                      std::vector<Named> named = {}) {
    std::vector<std::u16string> names{member};
    for (auto& n : named)
        if (!n.name.empty()) names.push_back(n.name);
    std::vector<LPOLESTR> raw;
    for (auto& n : names) raw.push_back(const_cast<LPOLESTR>(n.c_str()));
    std::vector<DISPID> ids(raw.size(), 0);
    Outcome out;
    out.hr = object->GetIDsOfNames(IID_NULL, raw.data(), static_cast<UINT>(raw.size()), LOCALE_USER_DEFAULT, ids.data());
    if (FAILED(out.hr)) return out;
    std::vector<std::pair<DISPID, rt::Variant>> byId;
    size_t next = 1;
    for (auto& n : named) byId.emplace_back(n.name.empty() ? DISPID_PROPERTYPUT : ids[next++], n.value);
    return invokeId(object, ids[0], flags, std::move(args), std::move(byId));
}

inline Outcome get(IDispatch* object, const std::u16string& member, std::vector<rt::Variant> args = {}) {
    return invoke(object, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args));
}

inline Outcome put(IDispatch* object, const std::u16string& member, rt::Variant value, WORD flags = DISPATCH_PROPERTYPUT) {
    return invoke(object, member, flags, {}, {Named{u"", std::move(value)}});
}

}  // namespace late
