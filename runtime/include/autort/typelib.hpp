// C++ access to type libraries beyond the standard API.
#pragma once

#include <cstdint>
#include <span>

#include "autort/oleauto.h"
#include "autort/ptr.hpp"

RT_DECLARE_IID(ITypeLib, IID_ITypeLib);
RT_DECLARE_IID(ITypeInfo, IID_ITypeInfo);
RT_DECLARE_IID(ITypeComp, IID_ITypeComp);

namespace rt {

// A type library from an image in memory (the bytes are copied). Errors as LoadTypeLib's.
AUTORT_API HRESULT loadTypeLibImage(std::span<const uint8_t> image, ITypeLib** out) noexcept;

// The runtime's standard library (stdole 2.0: IUnknown, IDispatch, Collection).
AUTORT_API ComPtr<ITypeLib> standardTypeLib() noexcept;

}  // namespace rt
