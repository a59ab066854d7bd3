/* Calls between apartments: the global interface table, and the loop of a thread that owns
 * objects and serves the calls other apartments make on them.
 *
 * An interface pointer belongs to the apartment it was obtained in. To use it in another,
 * marshal it (CoMarshalInterThreadInterfaceInStream in com.h, or RegisterInterfaceInGlobal here)
 * and unmarshal it there; the other apartment gets a proxy, or the object itself when the object
 * lives there. A call on a proxy is posted to the object's apartment, which runs it on its own
 * thread (for the multithreaded apartment: on one of its threads) the next time it serves its
 * queue (ProcessPendingEvents, RtWaitForMultipleFds, a modal dialog, or while it waits for a call
 * of its own); the caller waits, serving its own apartment meanwhile, so calls back into it are
 * served and nothing deadlocks. A proxy answers RPC_E_WRONG_THREAD outside its apartment and
 * RPC_E_DISCONNECTED (at once) when either apartment has ended; its reference count is its own,
 * and its last Release lets go of the object (asynchronously, in the object's apartment). An
 * apartment that ends releases its objects that other apartments held, and what its own proxies
 * held.
 *
 * Proxies exist for IUnknown, IDispatch, IClassFactory, IConnectionPointContainer,
 * IConnectionPoint, IEnumConnections, IEnumConnectionPoints, IEnumVARIANT, IProvideClassInfo,
 * ISupportErrorInfo, the runtime's Collection, and every interface registered with the
 * type-library marshaler (HKEY_CLASSES_ROOT\Interface\{iid}\ProxyStubClsid32 = {00020424-...}
 * or, for dispinterfaces, {00020420-...}, with its TypeLib key), as RegisterTypeLib writes it.
 * Marshaling any other interface fails with REGDB_E_IIDNOTREG; an object that does not answer
 * the interface, with E_NOINTERFACE.
 *
 * What crosses: the integer and floating kinds, VARIANT_BOOL, CY, DATE, DECIMAL, SCODE, BSTR
 * (copied exactly, embedded NULs included), VARIANT, one-dimensional SAFEARRAYs of those,
 * interface pointers (marshaled again, in both directions, wherever they appear: parameters,
 * results, inside VARIANTs and arrays), [in, out] and [out] parameters (written back, also when
 * the call fails), return values, the error info a failed call left (GetErrorInfo on the
 * caller's thread shows the owner's GUID, source, description, help file and context), and for
 * IDispatch::Invoke named arguments, by-reference arguments (written back), the result, EXCEPINFO
 * (a deferred fill-in is run in the owner's apartment) and the argument error index. A
 * by-reference value inside an [in] VARIANT arrives by value. Type information (GetTypeInfo,
 * GetClassInfo) is handed over as it is: the runtime's type libraries may be used on any thread.
 *
 * Refused, with DISP_E_BADVARTYPE and without calling the object: a member whose parameter or
 * result the type library gives a type that has no Automation form (a structure, a union, a C
 * array, a pointer other than by reference, a string other than BSTR); a VARIANT holding VT_RECORD,
 * VT_PTR, VT_VOID, a C string, a by-reference reference or any kind Automation does not define;
 * an array of more than one dimension or of such elements. IClassFactory::CreateInstance through a
 * proxy refuses aggregation (CLASS_E_NOAGGREGATION).
 *
 * The multithreaded apartment: CoInitializeEx(NULL, COINIT_MULTITHREADED) joins it; its objects
 * are used directly by all its threads. A class registered with ThreadingModel Apartment (or none)
 * requested from it (CoGetClassObject, CoCreateInstance) is made in the host apartment, a
 * single-threaded apartment whose thread the runtime starts when first needed and stops when its
 * last object is gone (or the process ends); the caller gets proxies. Calls from other apartments
 * into the multithreaded apartment are served by its threads while they wait: in a call of their
 * own, in RtWaitForMultipleFds, or in ProcessPendingEvents. */
#ifndef AUTORT_MARSHAL_H
#define AUTORT_MARSHAL_H

#include "autort/com.h"

#define INFINITE 0xFFFFFFFFu

typedef enum tagCOWAIT_FLAGS {
    COWAIT_DEFAULT = 0,
    COWAIT_DISPATCH_CALLS = 0x8,           /* accepted: calls are always served */
    COWAIT_DISPATCH_WINDOW_MESSAGES = 0x10 /* accepted: posted events are always served */
} COWAIT_FLAGS;

#ifdef __cplusplus

/* One table per process, usable from any apartment without marshaling. */
struct IGlobalInterfaceTable : IUnknown {
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;
};

#include "autort/ptr.hpp"
RT_DECLARE_IID(IGlobalInterfaceTable, IID_IGlobalInterfaceTable);

#else

typedef struct IGlobalInterfaceTable IGlobalInterfaceTable;
typedef struct IGlobalInterfaceTableVtbl {
    HRESULT (*QueryInterface)(IGlobalInterfaceTable* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IGlobalInterfaceTable* This);
    ULONG (*Release)(IGlobalInterfaceTable* This);
    HRESULT (*RegisterInterfaceInGlobal)(IGlobalInterfaceTable* This, IUnknown* pUnk, REFIID riid,
                                         DWORD* pdwCookie);
    HRESULT (*RevokeInterfaceFromGlobal)(IGlobalInterfaceTable* This, DWORD dwCookie);
    HRESULT (*GetInterfaceFromGlobal)(IGlobalInterfaceTable* This, DWORD dwCookie, REFIID riid, void** ppv);
} IGlobalInterfaceTableVtbl;
struct IGlobalInterfaceTable {
    const IGlobalInterfaceTableVtbl* lpVtbl;
};

#endif

AUTORT_BEGIN_C

/* The wait of a thread that owns objects, after CoWaitForMultipleHandles with file descriptors
 * for handles: serves the calling thread's apartment (calls from other apartments and posted
 * events) until one of the cFds descriptors is readable (S_OK, its position in *lpdwindex) or
 * dwTimeout milliseconds pass (RPC_S_CALLPENDING; INFINITE waits as long as it takes). With
 * cFds 0 it serves for the time-out; dwTimeout 0 serves what is pending and returns.
 * E_INVALIDARG for flags other than COWAIT_FLAGS above, for descriptors without pFds or
 * lpdwindex, and for a negative descriptor. Without an apartment it serves the thread's own
 * posted events. */
AUTORT_API HRESULT RtWaitForMultipleFds(DWORD dwFlags, DWORD dwTimeout, ULONG cFds, const int* pFds,
                                        DWORD* lpdwindex);

/* The descriptor that becomes readable when the calling thread's apartment has calls or events
 * to serve, for a host that runs its own poll loop: when it is readable, serve them with
 * RtProcessPendingEvents (or RtWaitForMultipleFds with a time-out of 0). -1 without an
 * apartment. */
AUTORT_API int RtApartmentFd(void);

/* TRUE when p is a proxy for an object of another apartment (each call on it waits for that
 * apartment to serve it), FALSE for an object of the caller's own apartment and for NULL. */
AUTORT_API BOOL RtIsProxy(IUnknown* p);

AUTORT_END_C

#endif
