// Errors of the window toolkit binding. They reach clients as they are, without the component's
// number mapping. The toolkit's own numbers start at 0x80040200, the first interface-specific code
// that COM leaves to components, clear of the component's 0x8004001E..0x80040033.
#pragma once

#include <cstdint>

namespace nuva::ui::errors {

// No X display: DISPLAY unset, or a server that is not there or refuses the connection.
inline constexpr int32_t CannotOpenDisplay = static_cast<int32_t>(0x80040200);
inline constexpr char16_t CannotOpenDisplayText[] = u"Cannot open display";

// The X server went away while the toolkit was using it; the toolkit stays unusable afterwards.
inline constexpr int32_t DisplayLost = static_cast<int32_t>(0x80040201);
inline constexpr char16_t DisplayLostText[] = u"Connection to the display lost";

// FLTK reported a fatal error; the description is FLTK's message.
inline constexpr int32_t ToolkitFailure = static_cast<int32_t>(0x80040202);

// The toolkit's library (the window stack, a package of its own) is missing or of another
// version; the description names the package to install and the loader's reason.
inline constexpr int32_t DialogNotInstalled = static_cast<int32_t>(0x80040203);

// The platform's own errors, with its standard texts.
inline constexpr int32_t AlreadyShown = 400;
inline constexpr char16_t AlreadyShownText[] = u"Form already displayed; can't show modally";
inline constexpr int32_t InvalidPicture = 481;
inline constexpr char16_t InvalidPictureText[] = u"Invalid picture";

}  // namespace nuva::ui::errors
