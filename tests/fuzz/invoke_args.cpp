// IDispatch::Invoke's argument binding, driven by a byte stream: any member id, invoke flags,
// argument count, named arguments and argument variants (by value, by reference, arrays,
// objects, raw type codes) on an object whose members take every kind of parameter. Invoke
// answers a dispatch code; it never frees or changes an argument passed by value, never changes
// the type of one passed by reference, fills EXCEPINFO for DISP_E_EXCEPTION and names only an
// argument that exists in puArgErr.
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/fuzz_variant.hpp"
#include "tests/runtime/typelib/widget_impl.hpp"

using fuzz::check;

namespace {

constexpr DISPID kMembers[] = {DISPID_VALUE, 0x68030000, 0x6003000B, 0x68030001, 0x60030012, 0x68030002,
                               0x60030018,   0x68030004, 0x68030005, 0x4003000B, 0x60030020, 0x60030021,
                               0x68030006,   0x60030022, DISPID_NEWENUM, DISPID_UNKNOWN, 1, 0x7FFFFFFF};
constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                           DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF};

bool dispatchCode(HRESULT hr) {
    return hr == S_OK || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_TYPEMISMATCH ||
           hr == DISP_E_NONAMEDARGS || hr == DISP_E_BADVARTYPE || hr == DISP_E_EXCEPTION || hr == DISP_E_OVERFLOW ||
           hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_PARAMNOTOPTIONAL || hr == DISP_E_UNKNOWNINTERFACE ||
           hr == DISP_E_BADINDEX || hr == E_INVALIDARG || hr == E_OUTOFMEMORY || hr == E_POINTER;
}

std::string bytesOf(const VARIANT& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::VariantStore store;
    auto widget = rt::make<Widget>();
    widget->failName = in.ConsumeBool();
    widget->failSwap = in.ConsumeBool();
    widget->failExec = in.ConsumeBool();
    rt::ComPtr<IDispatch> disp;
    check(widget->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(disp.put())) == S_OK, "no IDispatch");

    DISPID member = in.ConsumeBool() ? in.PickValueInArray(kMembers) : in.ConsumeIntegral<DISPID>();
    WORD flags = in.ConsumeIntegralInRange<int>(0, 9) ? in.PickValueInArray(kFlags) : in.ConsumeIntegral<WORD>();
    UINT count = in.ConsumeIntegralInRange<UINT>(0, 6);
    UINT named = in.ConsumeIntegralInRange<UINT>(0, count);
    std::vector<VARIANT> args(count);
    std::vector<DISPID> names(named);
    for (DISPID& n : names)
        n = in.ConsumeBool() ? DISPID_PROPERTYPUT : in.ConsumeIntegralInRange<DISPID>(-4, 6);
    for (VARIANT& a : args) a = store.read(in);
    const bool wantResult = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    const bool wantExcep = in.ConsumeIntegralInRange<int>(0, 7) != 0;
    const bool wantArgErr = in.ConsumeBool();
    const IID& riid = in.ConsumeIntegralInRange<int>(0, 15) ? IID_NULL : IID_IDispatch;

    std::vector<std::string> before;
    for (const VARIANT& a : args) before.push_back(bytesOf(a));
    DISPPARAMS params{count ? args.data() : nullptr, named ? names.data() : nullptr, count, named};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO excep{};
    UINT argErr = 0xFFFFFFFF;
    HRESULT hr = disp->Invoke(member, riid, 0, flags, &params, wantResult ? &result : nullptr,
                              wantExcep ? &excep : nullptr, wantArgErr ? &argErr : nullptr);

    check(dispatchCode(hr), "Invoke answered " + std::to_string(hr));
    for (UINT i = 0; i < count; ++i) {
        if (args[i].vt & VT_BYREF)
            check(std::memcmp(&args[i].vt, before[i].data(), sizeof(VARTYPE)) == 0 &&
                      std::memcmp(&args[i].byref, before[i].data() + 8, sizeof(void*)) == 0,
                  "Invoke changed a by-reference argument's type or target: member " + std::to_string(member) +
                      " flags " + std::to_string(flags) + " argument " + std::to_string(i) + " of " +
                      std::to_string(count) + " vt " + std::to_string(args[i].vt));
        else
            check(bytesOf(args[i]) == before[i], "Invoke changed an argument passed by value");
    }
    if (hr == DISP_E_EXCEPTION && wantExcep)
        check(FAILED(excep.scode) || excep.wCode != 0, "DISP_E_EXCEPTION without an error in EXCEPINFO");
    // A put without its DISPID_PROPERTYPUT value has no argument to name; any other named one exists.
    if (wantArgErr && argErr != 0xFFFFFFFF) check(argErr < count, "puArgErr names no argument");
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    VariantClear(&result);
    for (VARIANT& a : args) VariantClear(&a);
    widget->parent = nullptr;
    return 0;
}
