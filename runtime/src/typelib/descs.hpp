// The structures ITypeInfo hands out (FUNCDESC, VARDESC, TYPEATTR), each in one allocation that
// its Release function frees.
#pragma once

#include "autort/typelib_image.hpp"

namespace rt::typelib {

inline constexpr uint32_t kVoidResult = tlb::kNone;  // a result type meaning VT_VOID

struct FuncShape {
    const tlb::Func* func;
    size_t paramCount;    // the first paramCount parameters are presented
    uint32_t resultType;  // TypeDesc index, or kVoidResult
    FUNCKIND funckind;
    SHORT oVft;
};

// Throw std::bad_alloc; nothing leaks when they do.
FUNCDESC* makeFuncDesc(const tlb::Library& lib, const FuncShape& shape);
VARDESC* makeVarDesc(const tlb::Library& lib, const tlb::Var& var);
void freeFuncDesc(FUNCDESC* desc) noexcept;
void freeVarDesc(VARDESC* desc) noexcept;

}  // namespace rt::typelib
