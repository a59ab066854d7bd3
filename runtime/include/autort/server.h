/* The four exports of an in-process server library. A server includes this header and defines
 * them (with C linkage); the declarations make them visible even when the rest of the library is
 * built with hidden visibility. */
#ifndef AUTORT_SERVER_H
#define AUTORT_SERVER_H

#include "autort/com.h"

AUTORT_BEGIN_C

/* CLASS_E_CLASSNOTAVAILABLE for a class the library does not make. */
AUTORT_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
/* S_OK when no object or class object of the library is alive and no lock is held; S_FALSE otherwise. */
AUTORT_API HRESULT DllCanUnloadNow(void);
AUTORT_API HRESULT DllRegisterServer(void);
AUTORT_API HRESULT DllUnregisterServer(void);

AUTORT_END_C

#endif
