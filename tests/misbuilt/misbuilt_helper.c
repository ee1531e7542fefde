/* Quilm6283Helper.dll: the companion DLL that the needs_missing_dll variant
 * of the misbuilt Quilm6283.dll imports its version from. The variant's
 * folder leaves it out; a folder of its own holds it. */
#include <stdint.h>

__declspec(dllexport) uint32_t Quilm6283Helper_Version(void) { return 102; }
