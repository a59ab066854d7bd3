// Events: a sink built from the object's default source interface, advised to its connection
// point, calling the handler's On<Event> methods.
#pragma once

#include "apartment.hpp"
#include "object_type.hpp"

#include "autort/connpoint.h"

namespace pyauto {

struct EventLink {
    IConnectionPoint* point = nullptr;  // owned
    IUnknown* sink = nullptr;           // owned
    DWORD cookie = 0;
};

// Advises a sink that calls target's On<Event> methods (target is held weakly, so the object
// and its handler go when Python drops them). False with an error set.
bool connectEvents(ObjectObject* target);
// Unadvises (on the apartment's thread) and lets go of the point and the sink.
void disconnectEvents(EventLink& link, const ApartmentRef& apartment);

}  // namespace pyauto
