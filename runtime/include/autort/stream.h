/* IStream, in its documented slot order. The runtime's only streams are the ones that carry a
 * marshaled interface from CoMarshalInterThreadInterfaceInStream to
 * CoGetInterfaceAndReleaseStream. */
#ifndef AUTORT_STREAM_H
#define AUTORT_STREAM_H

#include "autort/types.h"
#include "autort/unknown.h"

/* Declares the stream interface and the plain structures its methods take, in one form for C++ and
   one for C. C++ sees abstract classes built on IUnknown; C sees a struct whose first member
   points to a table of functions. Both describe the same object in memory, so a stream made on one
   side can be called from the other as long as the slots stay in the same order. Offsets and sizes
   travel as 64-bit unions passed by value. */
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

/* On a little-endian machine LowPart 1 and HighPart 2 read as QuadPart 0x200000001. Here the high
   half is unsigned, unlike in LARGE_INTEGER, whose sign lets a Seek move backwards. */
typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct tagSTATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)

#ifdef __cplusplus

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

/* Read and Write come first through the base, so Seek is slot 5 and Clone slot 13. A new virtual
   method, even a destructor, would shift the slots that callers already use. */
struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;
};

#include "autort/ptr.hpp"
RT_DECLARE_IID(IStream, IID_IStream);

#else

typedef struct IStream IStream;
/* C has no inheritance, so the IUnknown and ISequentialStream slots are written out again in front
   of Seek. With 8-byte pointers Read sits at byte 24. */
typedef struct IStreamVtbl {
    HRESULT (*QueryInterface)(IStream* This, REFIID riid, void** ppvObject);
    ULONG (*AddRef)(IStream* This);
    ULONG (*Release)(IStream* This);
    HRESULT (*Read)(IStream* This, void* pv, ULONG cb, ULONG* pcbRead);
    HRESULT (*Write)(IStream* This, const void* pv, ULONG cb, ULONG* pcbWritten);
    HRESULT (*Seek)(IStream* This, LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition);
    HRESULT (*SetSize)(IStream* This, ULARGE_INTEGER libNewSize);
    HRESULT (*CopyTo)(IStream* This, IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten);
    HRESULT (*Commit)(IStream* This, DWORD grfCommitFlags);
    HRESULT (*Revert)(IStream* This);
    HRESULT (*LockRegion)(IStream* This, ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType);
    HRESULT (*UnlockRegion)(IStream* This, ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType);
    HRESULT (*Stat)(IStream* This, STATSTG* pstatstg, DWORD grfStatFlag);
    HRESULT (*Clone)(IStream* This, IStream** ppstm);
} IStreamVtbl;
/* A C caller passes the object twice: s->lpVtbl->Read(s, pv, cb, &got). */
struct IStream {
    const IStreamVtbl* lpVtbl;
};

#endif

#endif
