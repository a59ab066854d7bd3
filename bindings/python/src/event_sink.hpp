// Events: a sink built from the object's default source interface, advised to its connection
// point, calling the handler's On<Event> methods.
#pragma once

#include "apartment.hpp"
#include "object_type.hpp"

#include <memory>

#include "autort/connpoint.h"

namespace pyauto {

struct EventLink {
    IConnectionPoint* point = nullptr;  // owned
    IUnknown* sink = nullptr;           // owned
    DWORD cookie = 0;
};

// Advises a sink for the default source interface of `source` that calls handler's On<Event>
// methods (handler is held weakly, so the object and its handler go when Python drops them).
// Null with an error set, naming `context`.
std::unique_ptr<EventLink> connectEvents(ModuleState& state, IDispatch* source, PyObject* handler,
                                         const ApartmentRef& apartment, const char* context);
// Unadvises (on the apartment's thread) and lets go of the point and the sink.
void disconnectEvents(EventLink& link, const ApartmentRef& apartment);

// automation.Events: the base of the handler objects WithEvents makes. It holds the link, which
// goes with the handler (or with its close()).
bool addEventsType(PyObject* module, ModuleState& state);
PyObject* newEventsObject(ModuleState& state, PyTypeObject* type, const ApartmentRef& apartment);
void setEventsLink(PyObject* events, std::unique_ptr<EventLink> link);

}  // namespace pyauto
