/* Quilm6283Usb.dll: the DLL at the bottom of the needs_deep variant's chain,
 * Quilm6283.dll -> Quilm6283Vendor.dll -> Quilm6283Usb.dll. */
#include <stdint.h>

__declspec(dllexport) uint32_t Quilm6283Usb_Version(void) { return 102; }
