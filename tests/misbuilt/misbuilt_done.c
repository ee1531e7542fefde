/* Quilm6283Done.dll: where the forward_present variant of the misbuilt
 * Quilm6283.dll forwards QUILM6283_Done, exported under its plain name. It
 * closes the link as the module's own QUILM6283_Done does. */
#include <stdint.h>

__declspec(dllexport) uint32_t __stdcall QUILM6283_Done(uint32_t* link) {
    if (!link) return 1; /* null address */
    *link = 0;
    return 0;
}
