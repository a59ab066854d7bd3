/* Connection points: how a client hands an object the sink that receives its outgoing calls
 * (events). A container finds the point for a source interface; the point takes sinks by Advise
 * and hands back a cookie that Unadvise takes. */
#ifndef AUTORT_CONNPOINT_H
#define AUTORT_CONNPOINT_H

#include "autort/types.h"
#include "autort/unknown.h"

/* Declares the interfaces that attach event sinks to an object, once as C++ classes and once as C
   function tables. A caller gets a point from the container, by source interface or through an
   enumerator, then gives its sink to Advise and keeps the cookie for Unadvise. A point leads back
   to its container and can enumerate its sinks as pairs of pointer and cookie. Both language views
   must keep the same member order, since a call is resolved by slot position alone. */
typedef struct tagCONNECTDATA {
    IUnknown* pUnk;
    /* The number Advise gave out for this sink, so a connection found by enumeration can be ended
       with Unadvise. */
    DWORD dwCookie;
} CONNECTDATA;

#ifdef __cplusplus

/* Named early because IConnectionPoint points to the container and the container's methods point
   back to IConnectionPoint. */
struct IConnectionPointContainer;

struct IEnumConnections : IUnknown {
    /* rgcd needs room for cConnections entries, and pcFetched reports how many were filled: asking
       for 8 with 3 left yields 3. */
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    /* The sink arrives as a plain IUnknown, so the point has to query it for the interface it will
       call. */
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

#else

/* C needs these names before the tables, whose signatures refer to each other's interfaces. */
typedef struct IEnumConnections IEnumConnections;
typedef struct IConnectionPoint IConnectionPoint;
typedef struct IEnumConnectionPoints IEnumConnectionPoints;
typedef struct IConnectionPointContainer IConnectionPointContainer;

/* QueryInterface, AddRef and Release fill slots 0 to 2, so Next is slot 3, at byte offset 24 where
   pointers take 8 bytes. */
typedef struct IEnumConnectionsVtbl {
    HRESULT (*QueryInterface)(IEnumConnections* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IEnumConnections* This);
    ULONG (*Release)(IEnumConnections* This);
    HRESULT (*Next)(IEnumConnections* This, ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched);
    HRESULT (*Skip)(IEnumConnections* This, ULONG cConnections);
    HRESULT (*Reset)(IEnumConnections* This);
    HRESULT (*Clone)(IEnumConnections* This, IEnumConnections** ppEnum);
} IEnumConnectionsVtbl;
struct IEnumConnections {
    /* Stands first in the object, where C++ keeps its hidden table pointer; C code calls
       p->lpVtbl->Next(p, ...), passing the object itself as This. */
    const IEnumConnectionsVtbl* lpVtbl;
};

typedef struct IConnectionPointVtbl {
    HRESULT (*QueryInterface)(IConnectionPoint* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IConnectionPoint* This);
    ULONG (*Release)(IConnectionPoint* This);
    HRESULT (*GetConnectionInterface)(IConnectionPoint* This, IID* pIID);
    HRESULT (*GetConnectionPointContainer)(IConnectionPoint* This, IConnectionPointContainer** ppCPC);
    HRESULT (*Advise)(IConnectionPoint* This, IUnknown* pUnkSink, DWORD* pdwCookie);
    HRESULT (*Unadvise)(IConnectionPoint* This, DWORD dwCookie);
    HRESULT (*EnumConnections)(IConnectionPoint* This, IEnumConnections** ppEnum);
} IConnectionPointVtbl;
struct IConnectionPoint {
    const IConnectionPointVtbl* lpVtbl;
};

typedef struct IEnumConnectionPointsVtbl {
    HRESULT (*QueryInterface)(IEnumConnectionPoints* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IEnumConnectionPoints* This);
    ULONG (*Release)(IEnumConnectionPoints* This);
    HRESULT (*Next)(IEnumConnectionPoints* This, ULONG cConnections, IConnectionPoint** ppCP,
                    ULONG* pcFetched);
    HRESULT (*Skip)(IEnumConnectionPoints* This, ULONG cConnections);
    HRESULT (*Reset)(IEnumConnectionPoints* This);
    HRESULT (*Clone)(IEnumConnectionPoints* This, IEnumConnectionPoints** ppEnum);
} IEnumConnectionPointsVtbl;
struct IEnumConnectionPoints {
    const IEnumConnectionPointsVtbl* lpVtbl;
};

typedef struct IConnectionPointContainerVtbl {
    HRESULT (*QueryInterface)(IConnectionPointContainer* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IConnectionPointContainer* This);
    ULONG (*Release)(IConnectionPointContainer* This);
    HRESULT (*EnumConnectionPoints)(IConnectionPointContainer* This, IEnumConnectionPoints** ppEnum);
    HRESULT (*FindConnectionPoint)(IConnectionPointContainer* This, REFIID riid, IConnectionPoint** ppCP);
} IConnectionPointContainerVtbl;
struct IConnectionPointContainer {
    const IConnectionPointContainerVtbl* lpVtbl;
};

#endif

#ifdef __cplusplus
#include "autort/ptr.hpp"
/* Pairs the interface types with their IIDs for C++ only; C callers pass the IID constants
   themselves. */
RT_DECLARE_IID(IEnumConnections, IID_IEnumConnections);
RT_DECLARE_IID(IConnectionPoint, IID_IConnectionPoint);
RT_DECLARE_IID(IEnumConnectionPoints, IID_IEnumConnectionPoints);
RT_DECLARE_IID(IConnectionPointContainer, IID_IConnectionPointContainer);
#endif

#endif
