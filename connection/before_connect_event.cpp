#include "connection/before_connect_event.h"

#include <algorithm>

namespace nuva {

BeforeConnectEvent::Token BeforeConnectEvent::subscribe(std::function<void()> handler) {
    const Token token = next_++;
    entries_.push_back({token, std::make_shared<std::function<void()>>(std::move(handler))});
    return token;
}

void BeforeConnectEvent::unsubscribe(Token token) noexcept {
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

bool BeforeConnectEvent::subscribed(Token token) const noexcept {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
}

void BeforeConnectEvent::raise() {
    // A copy, so that handlers can change the list; each entry keeps its handler alive while it runs.
    const std::vector<Entry> snapshot = entries_;
    for (const Entry& entry : snapshot)
        if (subscribed(entry.token)) (*entry.handler)();
}

}  // namespace nuva
