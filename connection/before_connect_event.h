// Subscribers of an event without arguments, raised synchronously. A subscriber may unsubscribe
// itself or another one while the event runs; one that is gone before its turn is not called, and
// one added during the event waits for the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nuva {

class BeforeConnectEvent {
public:
    using Token = uint64_t;

    Token subscribe(std::function<void()> handler);
    void unsubscribe(Token token) noexcept;
    // Calls the subscribers in the order they subscribed; a handler's exception ends the event
    // and passes on.
    void raise();

private:
    struct Entry {
        Token token;
        std::shared_ptr<std::function<void()>> handler;
    };
    bool subscribed(Token token) const noexcept;

    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace nuva
