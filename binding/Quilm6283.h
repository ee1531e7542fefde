/* Quilm6283.h - binding of the Quilm6283 device-access library.
 *
 * Records and arrays exchanged with Quilm6283.dll and its eight operations.
 * All words are 32 bits in native byte order; records are packed.
 * Every operation returns a result code: 0 is success, anything else a
 * failure code that QUILM6283_Error turns into text.
 *
 * On 32-bit Windows the operations use __stdcall and are exported under
 * their plain names (QUILM6283_Version, not _QUILM6283_Version@4). Programs
 * bind them through the import library made from Quilm6283.def, whose thunks
 * need no __declspec(dllimport); the simulated DLL exports through the same
 * file.
 *
 * A library built otherwise (another calling convention, other argument
 * lists, other function names) can take the records and constants alone:
 * defining QUILM6283_NO_PROTOTYPES before the include leaves the operations
 * undeclared, and a QUILM6283_CALL defined before it is kept.
 */
#ifndef QUILM6283_H
#define QUILM6283_H

#include <stdint.h>

#ifndef QUILM6283_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define QUILM6283_CALL __stdcall
#else
#define QUILM6283_CALL
#endif
#endif

/* ---- Constants --------------------------------------------------------- */

/* The library's file name, as programs are bound to it. */
#define QUILM6283_LIBRARY_FILE "Quilm6283.dll"

#define QUILM6283_OK 0u
#define QUILM6283_BATCH_SIZE 128
#define QUILM6283_ERROR_TEXT_WORDS 1024
#define QUILM6283_INIT_PARAM_WORDS 16

/* ---- Records ------------------------------------------------------------ */

#pragma pack(push, 1)

/* Names an open link; written by QUILM6283_Init, cleared by QUILM6283_Done. */
typedef uint32_t LinkHandle;

/* Link parameters for QUILM6283_Init. */
typedef int32_t InitParams[QUILM6283_INIT_PARAM_WORDS];

/* One request to the module. */
typedef struct Request {
    int32_t Word0;
    int32_t Word1;
    int32_t Word2;
    int32_t Word3;
    int32_t Word4;
    int32_t Word5;
    int32_t Word6;
    int32_t Word7;
} Request;

/* The module's answer to one request: four data bytes, one per word in the
 * low 8 bits, and the request's own status (0 when the module answered). */
typedef struct Reply {
    uint32_t Byte0;
    uint32_t Byte1;
    uint32_t Byte2;
    uint32_t Byte3;
    uint32_t Status;
    uint32_t Word5;
    uint32_t Word6;
    uint32_t Word7;
} Reply;

/* Element k of a ReplyBatch answers element k of a RequestBatch. */
typedef Request RequestBatch[QUILM6283_BATCH_SIZE];
typedef Reply ReplyBatch[QUILM6283_BATCH_SIZE];

/* Text for a code: one character per word (low 8 bits, system code page),
 * ended by a zero word. */
typedef uint32_t ErrorText[QUILM6283_ERROR_TEXT_WORDS];

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(LinkHandle) == 4, "LinkHandle is one 32-bit word");
static_assert(sizeof(InitParams) == 64, "InitParams is sixteen 32-bit words");
static_assert(sizeof(Request) == 32, "Request is eight 32-bit words");
static_assert(sizeof(Reply) == 32, "Reply is eight 32-bit words");
static_assert(sizeof(RequestBatch) == 4096, "RequestBatch holds 128 requests");
static_assert(sizeof(ReplyBatch) == 4096, "ReplyBatch holds 128 replies");
static_assert(sizeof(ErrorText) == 4096, "ErrorText is 1024 32-bit words");
#else
_Static_assert(sizeof(Request) == 32, "Request is eight 32-bit words");
_Static_assert(sizeof(Reply) == 32, "Reply is eight 32-bit words");
_Static_assert(sizeof(ErrorText) == 4096, "ErrorText is 1024 32-bit words");
#endif

/* ---- Operations ---------------------------------------------------------- */

#ifndef QUILM6283_NO_PROTOTYPES

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the library version times 100 (105 is version 1.05). Needs no link. */
uint32_t QUILM6283_CALL QUILM6283_Version(uint32_t* version);

/* Opens a link and writes its handle. */
uint32_t QUILM6283_CALL QUILM6283_Init(LinkHandle* link, InitParams* params);

/* Applies the three link settings. */
uint32_t QUILM6283_CALL QUILM6283_SetConfig(LinkHandle link, int32_t setting1,
                                            int32_t setting2, int32_t setting3);

/* Writes the link's three settings back. */
uint32_t QUILM6283_CALL QUILM6283_GetConfig(LinkHandle link, int32_t* setting1,
                                            int32_t* setting2, int32_t* setting3);

/* Sends requests 0..count-1 and fills replies 0..count-1, each with its Status. */
uint32_t QUILM6283_CALL QUILM6283_Send1(LinkHandle link, RequestBatch* requests,
                                        ReplyBatch* replies, int32_t count);

/* Sends request 0; fills reply 0, the request's status and an auxiliary word. */
uint32_t QUILM6283_CALL QUILM6283_Send(LinkHandle link, RequestBatch* requests,
                                       ReplyBatch* replies, uint32_t* auxOut,
                                       uint32_t* status);

/* Writes the text for any code, 0 included. Needs no link. */
uint32_t QUILM6283_CALL QUILM6283_Error(uint32_t code, ErrorText* text);

/* Closes the link. */
uint32_t QUILM6283_CALL QUILM6283_Done(LinkHandle* link);

#ifdef __cplusplus
}
#endif

#endif /* QUILM6283_NO_PROTOTYPES */

#endif /* QUILM6283_H */
