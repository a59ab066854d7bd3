/*
 * Releases an ODBC handle with the call that belongs to its kind, and instantiates the three kinds
 * that the header declares extern.
 */
#include "platform/odbc_handle.h"

#include "platform/odbc.h"

namespace nuva::odbc {

template <HandleKind Kind>
Return Owned<Kind>::free() noexcept {
    if (borrowed_) {
        forget();
        return SQL_SUCCESS;
    }
    const Return result = releaseCall(number_);
    if (result != SQL_ERROR) forget();
    return result;
}

template <HandleKind Kind>
Return Owned<Kind>::releaseCall(Handle number) noexcept {
    // Kind is fixed at compile time, so each instantiation contains just one of these calls.
    if constexpr (Kind == HandleKind::Environment) return SQLFreeEnv(number);
    else if constexpr (Kind == HandleKind::Connection) return SQLFreeConnect(number);
    else return SQLFreeStmt(number, SQL_DROP);
}

template class Owned<HandleKind::Environment>;
template class Owned<HandleKind::Connection>;
template class Owned<HandleKind::Statement>;

}  // namespace nuva::odbc
