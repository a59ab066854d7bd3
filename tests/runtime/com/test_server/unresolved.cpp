// A server library that cannot be loaded: it needs a symbol nothing provides.
#include "autort/server.h"

extern "C" void autortTestSymbolNobodyDefines();

extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    autortTestSymbolNobodyDefines();
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
