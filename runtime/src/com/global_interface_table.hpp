// CLSID_StdGlobalInterfaceTable, which CoCreateInstance hands out without the registry.
#pragma once

#include "autort/types.h"

namespace rt::marshal {

HRESULT globalInterfaceTable(const IID& riid, void** ppv) noexcept;

}  // namespace rt::marshal
