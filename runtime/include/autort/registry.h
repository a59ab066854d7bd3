/* The registration store from C: each call is one transaction (see registry.hpp for the two
 * files, the format and the locking). Gets read what class loading sees, the user's file over the
 * machine's; sets and deletes change the file of the process's scope. Keys are full UTF-8 paths such as
 * "HKEY_CLASSES_ROOT\\CLSID\\{...}"; a null or empty value name is the key's default value.
 * Failures: REGDB_E_READREGDB (unreadable or malformed file), REGDB_E_WRITEREGDB, E_INVALIDARG
 * (a bad key path or text the store cannot hold), E_OUTOFMEMORY. */
#ifndef AUTORT_REGISTRY_H
#define AUTORT_REGISTRY_H

#include "autort/types.h"

AUTORT_BEGIN_C

/* The scope, for the whole process: RTREG_SCOPE_USER (the default) or RTREG_SCOPE_MACHINE, in which
 * writes go to the machine-wide file and reads see that file alone. E_INVALIDARG for other values. */
#define RTREG_SCOPE_USER 0u
#define RTREG_SCOPE_MACHINE 1u
AUTORT_API HRESULT RtRegSetScope(DWORD scope);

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
