/* The object system's API: apartments, class loading and the registry's class names.
 *
 * Apartments: each thread that uses objects calls CoInitialize or CoInitializeEx first, and
 * CoUninitialize as many times when it is done (the calls nest; the first answers S_OK, later ones
 * S_FALSE, and a call asking for the other kind of apartment RPC_E_CHANGED_MODE).
 * COINIT_APARTMENTTHREADED gives the thread a single-threaded apartment of its own;
 * COINIT_MULTITHREADED joins the process's one multithreaded apartment, which ends when its last
 * thread leaves. Every object belongs to the apartment that created it; other apartments reach it
 * through the marshaler (see marshal.h). CoGetClassObject and CoCreateInstance answer
 * CO_E_NOTINITIALIZED on a thread without an apartment, and CoFreeUnusedLibraries does nothing
 * there; the registry lookups (CLSIDFromProgID, ProgIDFromCLSID, CLSIDFromString) work on any
 * thread.
 *
 * Class loading knows in-process servers only: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32
 * names the shared library, which is loaded once per process (RTLD_NOW | RTLD_LOCAL) and asked for
 * the class through its exported DllGetClassObject. The library stays loaded until
 * CoFreeUnusedLibraries (also run when a thread's apartment ends) finds that its DllCanUnloadNow
 * answers S_OK; a library without that export stays loaded. A server must therefore count its
 * live class objects as well as its objects and locks. A class whose ThreadingModel is Apartment
 * (or missing) asked for from the multithreaded apartment is made in the host apartment and
 * handed out as a proxy (see marshal.h). CoCreateInstance also makes
 * CLSID_StdGlobalInterfaceTable, the process's one global interface table.
 *
 * CoMarshalInterThreadInterfaceInStream marshals an interface pointer of the calling thread's
 * apartment into a new stream; CoGetInterfaceAndReleaseStream, on the receiving thread, gives
 * the object itself (in its own apartment) or a proxy, and releases the stream either way. A
 * stream released without being taken lets go of its object. The stream serves only that pair:
 * its own IStream members answer STG_E_INVALIDFUNCTION. Errors: E_INVALIDARG for null pointers,
 * a stream of another kind or one taken already; the marshaling errors of marshal.h. */
#ifndef AUTORT_COM_H
#define AUTORT_COM_H

#include "autort/classfactory.h"
#include "autort/unknown.h"

#ifdef __cplusplus
struct IStream;
#else
typedef struct IStream IStream;
#endif
typedef IStream* LPSTREAM;
typedef IUnknown* LPUNKNOWN;

typedef enum tagCOINIT {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,   /* accepted, no effect */
    COINIT_SPEED_OVER_MEMORY = 0x8  /* accepted, no effect */
} COINIT;

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_INPROC_SERVER16 = 0x8,
    CLSCTX_REMOTE_SERVER = 0x10
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define CLSID_NULL IID_NULL

/* The exports of an in-process server (see server.h for their declarations). */
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, void** ppv);
typedef HRESULT (*LPFNCANUNLOADNOW)(void);
typedef HRESULT (*LPFNREGISTERSERVER)(void);
typedef HRESULT (*LPFNUNREGISTERSERVER)(void);

AUTORT_BEGIN_C

/* pvReserved must be null. */
AUTORT_API HRESULT CoInitialize(void* pvReserved);
AUTORT_API HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
AUTORT_API void CoUninitialize(void);

/* Only local in-process servers: dwClsContext must include CLSCTX_INPROC_SERVER
 * (REGDB_E_CLASSNOTREG otherwise) and pvReserved (the remote server information) must be null.
 * REGDB_E_CLASSNOTREG for a class without an InprocServer32 library, CO_E_DLLNOTFOUND when
 * the library does not exist, CO_E_ERRORINDLL when it cannot be loaded or lacks
 * DllGetClassObject, REGDB_E_READREGDB when the registry file cannot be read; any refusal of
 * DllGetClassObject (CLASS_E_CLASSNOTAVAILABLE...) as it is. */
AUTORT_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                                    void** ppv);
/* As CoGetClassObject, then IClassFactory::CreateInstance. Aggregation is not supported:
 * a non-null pUnkOuter answers CLASS_E_NOAGGREGATION. */
AUTORT_API HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                    void** ppv);
AUTORT_API void CoFreeUnusedLibraries(void);

/* HKEY_CLASSES_ROOT\<ProgID>\CLSID; CO_E_CLASSSTRING when the ProgID is not registered or its
 * CLSID is not a valid one. */
AUTORT_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
/* HKEY_CLASSES_ROOT\CLSID\{clsid}\ProgID, as a string the caller frees with CoTaskMemFree;
 * REGDB_E_CLASSNOTREG when there is none. */
AUTORT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

AUTORT_API HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN pUnk, LPSTREAM* ppStm);
AUTORT_API HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, void** ppv);

AUTORT_END_C

#endif
