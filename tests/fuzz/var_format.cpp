// VarFormat on any variant with any format string: it answers one of its documented codes, and
// on success hands out a string (the sanitizers watch every read of the format and the value).
#include <string>

#include "autort/vardate.h"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/fuzz/fuzz_variant.hpp"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::VariantStore store;
    VARIANT value = store.read(in);
    const int firstDay = in.ConsumeIntegralInRange<int>(-1, 8);
    const int firstWeek = in.ConsumeIntegralInRange<int>(-1, 4);
    const bool noFormat = in.ConsumeBool();
    rt::String format = fuzz::readText(in, 60);
    BSTR out = nullptr;
    const HRESULT hr = VarFormat(&value, noFormat ? nullptr : format.data(), firstDay, firstWeek, 0, &out);
    check(hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_BADVARTYPE ||
              hr == E_INVALIDARG || hr == E_OUTOFMEMORY,
          "an unexpected code " + std::to_string(hr));
    check(SUCCEEDED(hr) == (out != nullptr), "a string exactly on success");
    if (out) check(SysStringLen(out) < 1u << 20, "an unbounded result");
    SysFreeString(out);
    VariantClear(&value);
    return 0;
}
