#include "platform/handle_table.h"

#include <atomic>

namespace nuva::odbc {

namespace {

constexpr uint32_t kIndexMask = (1u << HandleTable::kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << HandleTable::kGenerationBits) - 1;
// Slot indexes 0..kIndexMask-1 travel as index + 1, so that no number is 0.
constexpr size_t kMaxSlots = kIndexMask;

Handle numberOf(uint32_t index, uint16_t generation) {
    return (static_cast<Handle>(generation) << HandleTable::kIndexBits) | (index + 1);
}

}  // namespace

namespace {

std::atomic<HandleTable*> current{nullptr};
std::mutex creation;

// The table outlives static destruction while it holds handles, for destructors that run later
// and free them. Once it holds none, nothing can ask it anything again: it goes when the library
// that holds it is unloaded (a server library, after its last object) or the process ends.
struct Reaper {
    ~Reaper() {
        HandleTable* table = current.load(std::memory_order_acquire);
        if (table && table->size() == 0) {
            current.store(nullptr, std::memory_order_release);
            delete table;
        }
    }
} reaper;

}  // namespace

HandleTable& HandleTable::instance() {
    if (HandleTable* table = current.load(std::memory_order_acquire)) return *table;
    std::lock_guard lock(creation);
    HandleTable* table = current.load(std::memory_order_relaxed);
    if (!table) {
        table = new HandleTable;
        current.store(table, std::memory_order_release);
    }
    return *table;
}

namespace {

// A slot's state word: the live bit, the generation and the kind.
constexpr uint32_t kLive = 1u << 31;

uint32_t stateOf(uint32_t generation, HandleKind kind, bool live) {
    return (live ? kLive : 0) | (generation << 8) | static_cast<uint32_t>(kind);
}
uint32_t generationOf(uint32_t state) { return (state >> 8) & kGenerationMask; }

}  // namespace

HandleTable::~HandleTable() {
    for (auto& chunk : chunks_) delete[] chunk.load();
}

HandleTable::Slot* HandleTable::slotAt(uint32_t index) const noexcept {
    return chunks_[index >> kChunkBits].load() + (index & (kChunkSize - 1));
}

Handle HandleTable::add(HandleKind kind, void* handle, Handle parent, const dm::Api* api) {
    if (!handle) return 0;
    std::lock_guard lock(mutex_);
    uint32_t index;
    const uint32_t count = count_.load();
    if (free_.size() >= kMinFreeBeforeReuse || (count >= kMaxSlots && !free_.empty())) {
        index = free_.front();
        free_.pop_front();
    } else if (count < kMaxSlots) {
        index = count;
        if (!chunks_[index >> kChunkBits].load()) chunks_[index >> kChunkBits].store(new Slot[kChunkSize]);
        count_.store(count + 1);  // after the chunk: a look-up below count_ finds its slot
    } else {
        return 0;
    }
    Slot& slot = *slotAt(index);
    const uint32_t generation = generationOf(slot.state.load());
    slot.handle.store(handle);
    slot.api.store(api);
    slot.parent = parent;
    slot.children = 0;
    slot.state.store(stateOf(generation, kind, true));
    if (Slot* above = liveSlot(parent)) ++above->children;
    ++live_;
    return numberOf(index, static_cast<uint16_t>(generation));
}

HandleTable::Slot* HandleTable::liveSlot(Handle number) const noexcept {
    const uint32_t low = number & kIndexMask;
    if (low == 0 || (number >> (kIndexBits + kGenerationBits)) != 0) return nullptr;
    const uint32_t index = low - 1;
    if (index >= count_.load()) return nullptr;
    Slot* slot = slotAt(index);
    const uint32_t state = slot->state.load();
    if (!(state & kLive) || generationOf(state) != (number >> kIndexBits)) return nullptr;
    return slot;
}

void* HandleTable::find(Handle number, HandleKind kind, const dm::Api* api) const {
    const uint32_t low = number & kIndexMask;
    if (low == 0 || (number >> (kIndexBits + kGenerationBits)) != 0) return nullptr;
    const uint32_t index = low - 1;
    if (index >= count_.load()) return nullptr;
    const Slot& slot = *slotAt(index);
    // The state read before and after the handle: a free or a reuse in between changes it (the
    // generation moves on every free), and the changes are sequentially consistent with the reads.
    const uint32_t state = slot.state.load();
    if (state != stateOf(number >> kIndexBits, kind, true)) return nullptr;
    void* handle = slot.handle.load();
    const dm::Api* owner = slot.api.load();
    if (slot.state.load() != state || owner != api) return nullptr;
    return handle;
}

void HandleTable::release(uint32_t index) {
    Slot& slot = *slotAt(index);
    if (Slot* above = liveSlot(slot.parent)) --above->children;
    const uint32_t next = (generationOf(slot.state.load()) + 1) & kGenerationMask;
    slot.state.store(stateOf(next, HandleKind::Environment, false));
    slot.handle.store(nullptr);
    slot.api.store(nullptr);
    slot.parent = 0;
    slot.children = 0;
    free_.push_back(index);
    --live_;
}

// `children` is the parent's count, taken before the parent itself may have been released.
void HandleTable::removeUnder(Handle parent, uint32_t children) {
    const uint32_t count = count_.load();
    for (uint32_t index = 0; children > 0 && index < count; ++index) {
        const Slot& slot = *slotAt(index);
        const uint32_t state = slot.state.load();
        if ((state & kLive) && slot.parent == parent) {
            const Handle child = numberOf(index, static_cast<uint16_t>(generationOf(state)));
            const uint32_t grandchildren = slot.children;
            release(index);
            --children;
            removeUnder(child, grandchildren);
        }
    }
}

void HandleTable::remove(Handle number) {
    std::lock_guard lock(mutex_);
    const Slot* slot = liveSlot(number);
    if (!slot) return;
    const uint32_t children = slot->children;
    release((number & kIndexMask) - 1);
    removeUnder(number, children);
}

void HandleTable::removeChildren(Handle number) {
    std::lock_guard lock(mutex_);
    if (const Slot* slot = liveSlot(number)) removeUnder(number, slot->children);
}

void HandleTable::removeAll(const dm::Api* api) {
    std::lock_guard lock(mutex_);
    const uint32_t count = count_.load();
    for (uint32_t index = 0; index < count; ++index) {
        const Slot& slot = *slotAt(index);
        if ((slot.state.load() & kLive) && slot.api.load() == api) release(index);
    }
}

size_t HandleTable::size() const {
    std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace nuva::odbc
