// Configure's logic: the user edits a connection's four settings in this thread's dialog.
#pragma once

#include "configurator/frm_configurator.h"
#include "configurator/settings.h"

namespace nuva::configurator {

// Fills the dialog from the settings, shows it modally and, when the user confirmed, stores the
// four texts back into the settings as typed (empty ones included). Returns whether the user
// confirmed; the settings are untouched otherwise. Raises the toolkit's errors.
bool Configure(ConnectionSettings& settings, frmConfigurator& form);

// The same with this thread's dialog, created on first use.
bool Configure(ConnectionSettings& settings);

}  // namespace nuva::configurator
