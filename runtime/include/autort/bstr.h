/* BSTR: a length-prefixed UTF-16 string. The pointer points at the first character, a uint32_t
 * byte length sits 4 bytes before it, and a 16-bit NUL follows the last character.
 * A null BSTR means the empty string. */
#ifndef AUTORT_BSTR_H
#define AUTORT_BSTR_H

#include "autort/types.h"

AUTORT_BEGIN_C

AUTORT_API BSTR SysAllocString(const OLECHAR* psz);
AUTORT_API BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
AUTORT_API BSTR SysAllocStringByteLen(const char* psz, UINT len);
AUTORT_API INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
AUTORT_API INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
AUTORT_API void SysFreeString(BSTR bstrString);
AUTORT_API UINT SysStringLen(BSTR pbstr);
AUTORT_API UINT SysStringByteLen(BSTR bstr);

AUTORT_END_C

#endif
