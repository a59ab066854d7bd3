// frmConfigurator: the connection dialog, built from the layout table, with its handlers and
// state. One instance per thread lives hidden between shows and keeps everything but the four
// texts, which Configure sets before every show.
#pragma once

#include <memory>
#include <string_view>

#include "autort/types.h"
#include "platform/ui/toolkit.h"

namespace nuva::configurator {

class frmConfigurator {
public:
    // Built hidden, with the status line at "Ready", every marker clear and bAccepted false.
    explicit frmConfigurator(ui::Toolkit& toolkit);
    frmConfigurator(const frmConfigurator&) = delete;
    frmConfigurator& operator=(const frmConfigurator&) = delete;

    // This thread's dialog, created on first use with the platform's toolkit.
    static frmConfigurator& ofThisThread();

    // Which button closed the dialog last: true for OK (or Esc), false for Cancel or the close
    // box, false before the first press.
    VARIANT_BOOL bAccepted() const noexcept { return bAccepted_; }

    ui::TextBox& txtServer() noexcept { return *txtServer_; }
    ui::TextBox& txtDataBase() noexcept { return *txtDataBase_; }
    ui::TextBox& txtUser() noexcept { return *txtUser_; }
    ui::TextBox& txtPassword() noexcept { return *txtPassword_; }
    const ui::Label& lblStatus() const noexcept { return *lblStatus_; }

    // Modal, without an owner; returns once a button (or the close box) has hidden the dialog.
    // Raises the platform's "already displayed" error while it is shown.
    void showModal();
    bool shown() const noexcept { return shown_; }

private:
    void build();
    void wireTextBox(ui::TextBox& box, std::u16string_view statusMessage);
    void close(VARIANT_BOOL accepted);

    std::unique_ptr<ui::DialogWindow> window_;
    VARIANT_BOOL bAccepted_ = VARIANT_FALSE;
    bool shown_ = false;
    ui::TextBox* txtServer_ = nullptr;
    ui::TextBox* txtDataBase_ = nullptr;
    ui::TextBox* txtUser_ = nullptr;
    ui::TextBox* txtPassword_ = nullptr;
    ui::Label* lblStatus_ = nullptr;
    ui::Button* cmdCancel_ = nullptr;
    ui::Button* cmdClose_ = nullptr;
};

}  // namespace nuva::configurator
