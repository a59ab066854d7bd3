/*
 * Defines the interface identifier of ITypeComp with C linkage.
 */
#include "autort/typeinfo.h"

extern "C" {
const IID IID_ITypeComp = {0x00020403, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
