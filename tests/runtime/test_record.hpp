// A record type for the tests, { BSTR text; LONG number; }, described by an IRecordInfo that
// counts the records it has made and not yet destroyed, and the calls made to it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "autort/object.hpp"
#include "autort/recordinfo.h"
#include "autort/string.hpp"

namespace rt::test {

// Gives tests a record whose memory and string ownership can be checked through counters.
// RecordCreate and RecordDestroy allocate and free the block and adjust liveRecords, while
// RecordInit, RecordClear and RecordCopy work on a block that already exists. RecordCreateCopy and
// RecordDestroy call RecordCopy and RecordClear, so they raise those counters as well.
struct TestRecord {
    BSTR text;
    LONG number;
};

class TestRecordInfo : public Implements<TestRecordInfo, Object, IRecordInfo> {
public:
    std::atomic<int> liveRecords{0};
    int inits = 0, clears = 0, copies = 0;

    HRESULT RecordInit(void* pvNew) override {
        ++inits;
        // Treats pvNew as raw memory: a string already held there is overwritten, not freed.
        std::memset(pvNew, 0, sizeof(TestRecord));
        return S_OK;
    }
    HRESULT RecordClear(void* pvExisting) override {
        ++clears;
        auto* r = static_cast<TestRecord*>(pvExisting);
        SysFreeString(r->text);
        // With the pointer null, clearing the record again frees nothing.
        r->text = nullptr;
        r->number = 0;
        return S_OK;
    }
    HRESULT RecordCopy(void* pvExisting, void* pvNew) override {
        ++copies;
        auto* from = static_cast<TestRecord*>(pvExisting);
        auto* to = static_cast<TestRecord*>(pvNew);
        // Frees the destination's old string, so pvNew must be an initialised record, not raw
        // memory.
        SysFreeString(to->text);
        // Copying by length keeps embedded null characters, and a null string stays null.
        to->text = from->text ? SysAllocStringLen(from->text, SysStringLen(from->text)) : nullptr;
        to->number = from->number;
        return S_OK;
    }
    HRESULT GetGuid(GUID*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocString(u"TestRecord");
        return S_OK;
    }
    HRESULT GetSize(ULONG* size) override {
        *size = sizeof(TestRecord);
        return S_OK;
    }
    HRESULT GetTypeInfo(ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetField(void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNoCopy(void*, LPCOLESTR, VARIANT*, void**) override { return E_NOTIMPL; }
    HRESULT PutField(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT PutFieldNoCopy(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNames(ULONG*, BSTR*) override { return E_NOTIMPL; }
    BOOL IsMatchingType(IRecordInfo* other) override { return other == this; }
    void* RecordCreate() override {
        // Zeroed memory gives a null text, which RecordCopy can pass to SysFreeString.
        void* r = std::calloc(1, sizeof(TestRecord));
        if (r) ++liveRecords;
        return r;
    }
    HRESULT RecordCreateCopy(void* pvSource, void** ppvDest) override {
        *ppvDest = RecordCreate();
        if (!*ppvDest) return E_OUTOFMEMORY;
        return RecordCopy(pvSource, *ppvDest);
    }
    HRESULT RecordDestroy(void* pvRecord) override {
        RecordClear(pvRecord);
        std::free(pvRecord);
        --liveRecords;
        return S_OK;
    }

    // AddRef reports one too many, Release the count as it was: 3 goes to 4 and back to 3.
    uint32_t refs() {
        AddRef();
        return Release();
    }
};

}  // namespace rt::test
