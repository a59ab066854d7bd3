// Placeholders until interfaces can cross apartments: callers get a clear refusal and null out
// parameters.
#include "autort/com.h"

extern "C" {

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID, LPUNKNOWN, LPSTREAM* ppStm) {
    if (ppStm) *ppStm = nullptr;
    return E_NOTIMPL;
}

HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID, void** ppv) {
    if (ppv) *ppv = nullptr;
    // The stream is the caller's no longer, whatever the outcome; IStream starts with IUnknown.
    if (pStm) reinterpret_cast<IUnknown*>(pStm)->Release();
    return E_NOTIMPL;
}

}  // extern "C"
