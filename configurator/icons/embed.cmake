# cmake -DOUTPUT=<file.cpp> -DWINDOW_ICON=<window.ico> -DPICTURE_ICON=<picture.ico> -P embed.cmake
# Writes the two icon files as byte arrays behind configurator/icons.h.
function(bytes_of file out)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

bytes_of(${WINDOW_ICON} window)
bytes_of(${PICTURE_ICON} picture)
file(WRITE ${OUTPUT} "// Generated from configurator/icons/*.ico by embed.cmake.
#include \"configurator/icons.h\"

namespace nuva::configurator {

namespace {
constexpr uint8_t kWindowIcon[] = {
    ${window}
};
constexpr uint8_t kPictureIcon[] = {
    ${picture}
};
}  // namespace

ui::IconFile windowIcon() { return kWindowIcon; }
ui::IconFile pictureIcon() { return kPictureIcon; }

}  // namespace nuva::configurator
")
