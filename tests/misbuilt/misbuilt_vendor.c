/* Quilm6283Vendor.dll: a vendor's companion DLL that the needs_deep variant
 * of the misbuilt Quilm6283.dll imports its version from, and that imports
 * it in turn from Quilm6283Usb.dll. Each is in a folder of its own. */
#include <stdint.h>

__declspec(dllimport) uint32_t Quilm6283Usb_Version(void);

__declspec(dllexport) uint32_t Quilm6283Vendor_Version(void) { return Quilm6283Usb_Version(); }
