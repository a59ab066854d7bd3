/*
 * Turns the rows of a function table into the structures that ITypeInfo callers read. GetFuncDesc
 * builds a heap block for each request, hands out a pointer into it and files the block in
 * handedOut_ under that pointer; ReleaseFuncDesc looks it up there and frees it. Each description
 * taken must therefore be released, or it stays in the map.
 */
#include "abi_typeinfo.hpp"

#include <map>

namespace abi_test {

// A TYPEDESC does not own its target, so targets are kept in a static map, one per type, and stay
// at a fixed address until the program ends.
TYPEDESC pointerTo(VARTYPE vt) {
    static std::map<VARTYPE, std::unique_ptr<TYPEDESC>> targets;
    auto& target = targets[vt];
    if (!target) target = std::make_unique<TYPEDESC>(scalar(vt));
    TYPEDESC t{};
    t.vt = VT_PTR;
    t.lptdesc = target.get();
    return t;
}

struct TableTypeInfo::FuncDescBlock {
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    std::vector<PARAMDESCEX> defaults;
};

TableTypeInfo::TableTypeInfo(const IID& iid, std::vector<FuncSpec> funcs) : iid_(iid), funcs_(std::move(funcs)) {}
TableTypeInfo::~TableTypeInfo() = default;

HRESULT TableTypeInfo::GetTypeAttr(TYPEATTR** out) {
    auto* attr = new TYPEATTR{};
    attr->guid = iid_;
    attr->typekind = TKIND_INTERFACE;
    attr->cFuncs = static_cast<WORD>(funcs_.size());
    // Zero is a usable member id, so having no constructor or destructor must be said with
    // MEMBERID_NIL.
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->wTypeFlags = TYPEFLAG_FOLEAUTOMATION;
    *out = attr;
    return S_OK;
}

HRESULT TableTypeInfo::GetFuncDesc(UINT index, FUNCDESC** out) {
    if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    const FuncSpec& f = funcs_[index];
    auto owned = std::make_unique<FuncDescBlock>();
    FuncDescBlock* block = owned.get();
    // Both vectors get their final size first, because the description keeps pointers to their
    // elements.
    block->params.resize(f.params.size());
    block->defaults.resize(f.params.size());
    for (size_t i = 0; i < f.params.size(); ++i) {
        const ParamSpec& p = f.params[i];
        ELEMDESC& e = block->params[i];
        e = ELEMDESC{};
        e.tdesc = p.type;
        e.paramdesc.wParamFlags = p.flags;
        if (p.defaultValue) {
            block->defaults[i].cBytes = sizeof(PARAMDESCEX);
            VariantInit(&block->defaults[i].varDefaultValue);
            VariantCopy(&block->defaults[i].varDefaultValue, &*p.defaultValue);
            e.paramdesc.pparamdescex = &block->defaults[i];
            e.paramdesc.wParamFlags |= PARAMFLAG_FHASDEFAULT;
        }
    }
    FUNCDESC& d = block->desc;
    d.memid = f.memid;
    d.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
    d.funckind = FUNC_PUREVIRTUAL;
    d.invkind = f.kind;
    d.callconv = CC_STDCALL;
    d.cParams = static_cast<SHORT>(f.params.size());
    d.cParamsOpt = f.optional;
    // The offset is in bytes: slot 3, the first after IUnknown's three, gives 24 with 8-byte
    // pointers.
    d.oVft = static_cast<SHORT>(f.slot * sizeof(void*));
    d.elemdescFunc.tdesc = f.result;
    *out = &block->desc;
    // Moving the owner leaves the block where it is, so the pointer already handed out stays
    // valid.
    handedOut_[&block->desc] = std::move(owned);
    return S_OK;
}

void TableTypeInfo::ReleaseFuncDesc(FUNCDESC* desc) {
    auto it = handedOut_.find(desc);
    if (it == handedOut_.end()) return;
    for (PARAMDESCEX& d : it->second->defaults) VariantClear(&d.varDefaultValue);
    handedOut_.erase(it);
}

// The first row with the id answers, its own name ahead of its parameters' names, cut off at max.
HRESULT TableTypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) {
    *count = 0;
    for (const FuncSpec& f : funcs_) {
        if (f.memid != memid) continue;
        if (max > 0) names[(*count)++] = rt::allocBstr(f.name);
        for (const ParamSpec& p : f.params)
            if (*count < max) names[(*count)++] = rt::allocBstr(p.name);
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

}  // namespace abi_test
