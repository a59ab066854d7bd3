#include "configurator/configure.h"

#include "autort/error.hpp"
#include "platform/ui/errors.h"

namespace nuva::configurator {

bool Configure(ConnectionSettings& settings, frmConfigurator& form) {
    // A host event may call in while the dialog is up; the shown texts must stay as they are.
    if (form.shown()) rt::raise(ui::errors::AlreadyShown, ui::errors::AlreadyShownText);
    form.txtDataBase().setText(settings.Database);
    form.txtPassword().setText(settings.Password);
    form.txtServer().setText(settings.Server);
    form.txtUser().setText(settings.UserID);

    form.showModal();

    if (form.bAccepted() == VARIANT_FALSE) return false;
    settings.Database = form.txtDataBase().text();
    settings.Password = form.txtPassword().text();
    settings.Server = form.txtServer().text();
    settings.UserID = form.txtUser().text();
    return true;
}

bool Configure(ConnectionSettings& settings) { return Configure(settings, frmConfigurator::ofThisThread()); }

}  // namespace nuva::configurator
