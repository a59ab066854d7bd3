#include "platform/handle_table.h"

#include <atomic>
#include <utility>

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

Handle HandleTable::add(HandleKind kind, void* handle, Handle parent, const dm::Api* api) {
    if (!handle) return 0;
    std::lock_guard lock(mutex_);
    uint32_t index;
    if (free_.size() >= kMinFreeBeforeReuse || (slots_.size() >= kMaxSlots && !free_.empty())) {
        index = free_.front();
        free_.pop_front();
    } else if (slots_.size() < kMaxSlots) {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        return 0;
    }
    Slot& slot = slots_[index];
    slot.handle = handle;
    slot.api = api;
    slot.parent = parent;
    slot.kind = kind;
    slot.live = true;
    if (Slot* above = slotOf(parent)) ++above->children;
    ++live_;
    return numberOf(index, slot.generation);
}

const HandleTable::Slot* HandleTable::slotOf(Handle number) const {
    const uint32_t low = number & kIndexMask;
    if (low == 0 || (number >> (kIndexBits + kGenerationBits)) != 0) return nullptr;
    const uint32_t index = low - 1;
    if (index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[index];
    if (!slot.live || slot.generation != (number >> kIndexBits)) return nullptr;
    return &slot;
}

HandleTable::Slot* HandleTable::slotOf(Handle number) {
    return const_cast<Slot*>(std::as_const(*this).slotOf(number));
}

void* HandleTable::find(Handle number, HandleKind kind, const dm::Api* api) const {
    std::lock_guard lock(mutex_);
    const Slot* slot = slotOf(number);
    if (!slot || slot->kind != kind || slot->api != api) return nullptr;
    return slot->handle;
}

void HandleTable::release(uint32_t index) {
    Slot& slot = slots_[index];
    if (Slot* above = slotOf(slot.parent)) --above->children;
    slot = Slot{nullptr, nullptr, 0, static_cast<uint16_t>((slot.generation + 1) & kGenerationMask),
                HandleKind::Environment, false};
    free_.push_back(index);
    --live_;
}

// `children` is the parent's count, taken before the parent itself may have been released.
void HandleTable::removeUnder(Handle parent, uint32_t children) {
    for (uint32_t index = 0; children > 0 && index < slots_.size(); ++index) {
        const Slot& slot = slots_[index];
        if (slot.live && slot.parent == parent) {
            const Handle child = numberOf(index, slot.generation);
            const uint32_t grandchildren = slot.children;
            release(index);
            --children;
            removeUnder(child, grandchildren);
        }
    }
}

void HandleTable::remove(Handle number) {
    std::lock_guard lock(mutex_);
    const Slot* slot = slotOf(number);
    if (!slot) return;
    const uint32_t children = slot->children;
    release((number & kIndexMask) - 1);
    removeUnder(number, children);
}

void HandleTable::removeChildren(Handle number) {
    std::lock_guard lock(mutex_);
    if (const Slot* slot = slotOf(number)) removeUnder(number, slot->children);
}

void HandleTable::removeAll(const dm::Api* api) {
    std::lock_guard lock(mutex_);
    for (uint32_t index = 0; index < slots_.size(); ++index)
        if (slots_[index].live && slots_[index].api == api) release(index);
}

size_t HandleTable::size() const {
    std::lock_guard lock(mutex_);
    return live_;
}

}  // namespace nuva::odbc
