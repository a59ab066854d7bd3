// The four settings of a connection that the dialog edits, as a plain value: Configure fills it
// from the connection and the connection takes it back, so the dialog never sees the connection.
#pragma once

#include "autort/string.hpp"

namespace nuva::configurator {

struct ConnectionSettings {
    rt::String UserID;
    rt::String Password;
    rt::String Server;
    rt::String Database;

    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

}  // namespace nuva::configurator
