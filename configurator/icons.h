// The dialog's icons, embedded from configurator/icons/ (see make_icons.py there).
#pragma once

#include "platform/ui/toolkit.h"

namespace nuva::configurator {

// Four images: 16 x 16 and 32 x 32 pixels, each in 16 and in 256 colours.
ui::IconFile windowIcon();
// One 32 x 32 image in 256 colours, for imgIcon.
ui::IconFile pictureIcon();

}  // namespace nuva::configurator
