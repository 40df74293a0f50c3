#pragma once
/* ZDeviceContext: the drawing surface that stands in for a Windows device
 * context where the engine draws pictures with GDI calls (a picture stretched
 * into a rectangle, a view printed into a page): a block of RGBA pixels with
 * its size and stride.
 *
 * Plain C with fixed-width fields, since the same surface later crosses the
 * plug-in boundary (printing hands the browser's page surface in). The record
 * begins with its size in bytes and a version.
 *
 * Layout: 4 bytes per pixel in the order red, green, blue, alpha; rows from
 * top to bottom, `stride` bytes apart (stride >= 4 x width). Coordinates are
 * pixels with y downwards; drawing is clipped to the surface.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ZDEVICE_CONTEXT_VERSION = 1 };

typedef struct ZDeviceContext {
    uint32_t size;    /* sizeof(ZDeviceContext) as the maker filled it */
    uint32_t version; /* ZDEVICE_CONTEXT_VERSION */
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    uint32_t reserved;
} ZDeviceContext;

#ifdef __cplusplus
}
#endif
