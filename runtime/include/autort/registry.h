/* The registration store from C: each call is one transaction on the registry file (see
 * registry.hpp for the file, its format and its locking). Keys are full UTF-8 paths such as
 * "HKEY_CLASSES_ROOT\\CLSID\\{...}"; a null or empty value name is the key's default value.
 * Failures: REGDB_E_READREGDB (unreadable or malformed file), REGDB_E_WRITEREGDB, E_INVALIDARG
 * (a bad key path or text the store cannot hold), E_OUTOFMEMORY. */
#ifndef AUTORT_REGISTRY_H
#define AUTORT_REGISTRY_H

#include "autort/types.h"

AUTORT_BEGIN_C

AUTORT_API HRESULT RtRegSetString(const char* key, const char* name, const char* value);
AUTORT_API HRESULT RtRegSetDword(const char* key, const char* name, DWORD value);
/* *value receives a copy allocated with CoTaskMemAlloc; REGDB_E_KEYMISSING when the key or the
 * value is missing, REGDB_E_INVALIDVALUE when the value is of another kind. */
AUTORT_API HRESULT RtRegGetString(const char* key, const char* name, char** value);
AUTORT_API HRESULT RtRegGetDword(const char* key, const char* name, DWORD* value);
/* S_FALSE when there was nothing to delete. RtRegDeleteKey removes the key with its subkeys. */
AUTORT_API HRESULT RtRegDeleteValue(const char* key, const char* name);
AUTORT_API HRESULT RtRegDeleteKey(const char* key);

AUTORT_END_C

#endif
