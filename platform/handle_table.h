// The component holds ODBC handles as 32-bit numbers (a connection's number is its public
// ConectionID), while the driver manager's handles are 64-bit pointers. This table maps one to
// the other for the whole process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/driver_manager.h"

namespace nuva::odbc {

// A handle number: never 0 for a live handle, always below 2^31 so that it stays a positive Long.
using Handle = uint32_t;

enum class HandleKind : uint8_t { Environment, Connection, Statement };

// Thread-safe. (As with ODBC itself, a handle that one thread frees while another uses it is the
// callers' race: a number is looked up once per call.) A freed number is not handed out again
// soon: a slot is reused only after many other frees, and then with a new generation, so a stale
// number finds nothing. Look-ups take no lock: slots never move, and a look-up that overlaps a
// free or a reuse of its slot finds nothing rather than a handle of another generation.
class HandleTable {
public:
    static HandleTable& instance();

    // The number for a handle that `api` just allocated (under `parent`, 0 for none); 0 when the
    // pointer is null or the table is full.
    Handle add(HandleKind kind, void* handle, Handle parent, const dm::Api* api);
    // The driver manager's handle behind a live number of that kind allocated through `api`;
    // null for any other number.
    void* find(Handle number, HandleKind kind, const dm::Api* api) const;
    // Forgets a number and every number allocated under it.
    void remove(Handle number);
    // Forgets every number allocated under this one (statements die with their connection).
    void removeChildren(Handle number);
    // Forgets every number allocated through `api`.
    void removeAll(const dm::Api* api);
    // Live numbers, for checks that nothing leaked.
    size_t size() const;

    static constexpr unsigned kIndexBits = 20;
    static constexpr unsigned kGenerationBits = 11;
    // Free slots that must queue up before the oldest one is taken again.
    static constexpr size_t kMinFreeBeforeReuse = 1024;

    HandleTable() = default;
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

private:
    struct Slot {
        // What a look-up reads: live bit, generation and kind in one word, written last when a
        // number is added and first when it is freed, and read again after the rest.
        std::atomic<uint32_t> state{0};
        std::atomic<void*> handle{nullptr};
        std::atomic<const dm::Api*> api{nullptr};
        // Only under the lock:
        Handle parent = 0;
        // Live numbers allocated under this one: most have none, and a free then needs no scan.
        uint32_t children = 0;
    };
    static constexpr unsigned kChunkBits = 10;
    static constexpr size_t kChunkSize = size_t(1) << kChunkBits;
    static constexpr size_t kChunks = ((size_t(1) << kIndexBits) + kChunkSize - 1) / kChunkSize;

    Slot* slotAt(uint32_t index) const noexcept;
    // The live slot of a number (any kind); under the lock.
    Slot* liveSlot(Handle number) const noexcept;
    void release(uint32_t index);
    void removeUnder(Handle parent, uint32_t children);

    mutable std::mutex mutex_;  // held by every change, never by a look-up
    // Slots in chunks that never move once made; count_ of them are in use.
    std::atomic<Slot*> chunks_[kChunks] = {};
    std::atomic<uint32_t> count_{0};
    std::deque<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace nuva::odbc
