// The framed protocol between quorvandine --engine krm and
// krm-host.exe --serve: one request and one reply per frame, on the server's
// standard input and output, all words 32-bit little-endian.
//
//   request: KrmServeRequest (48 bytes), then clip A and clip B, each
//            qv::FramePitch(width) * height bytes (rows in memory order);
//   reply:   KrmServeReply (8 bytes), then the output frame, the same size.
//
// The server's output frame starts as a copy of clip A, so the bytes outside
// the region are clip A's. result is krDLLApplyEffect's result. A request
// with a bad magic or size ends the server (exit 1) without a reply; end of
// input before a request ends it with exit 0.
#ifndef QUORVANDINE_TOOLS_KRM_SERVE_H
#define QUORVANDINE_TOOLS_KRM_SERVE_H

#include <stdint.h>

#define KRM_SERVE_REQUEST_MAGIC 0x31525651u  // "QVR1"
#define KRM_SERVE_REPLY_MAGIC 0x31415651u    // "QVA1"

// Largest frame the server accepts: the plug-in's width and height limits,
// and at most 128 MiB a frame, so three frames fit a 32-bit process.
#define KRM_SERVE_MAX_WIDTH 21844
#define KRM_SERVE_MAX_HEIGHT 65536
#define KRM_SERVE_MAX_FRAME_BYTES (128u << 20)

typedef struct KrmServeRequest {
    uint32_t magic;  // KRM_SERVE_REQUEST_MAGIC
    int32_t width;   // frame width in pixels (biWidth)
    int32_t height;  // frame height in rows
    int32_t left;    // region, as in EffFrame
    int32_t top;
    int32_t regionWidth;
    int32_t regionHeight;
    uint32_t progressBits;  // fProgress as its IEEE 754 bit pattern
    uint32_t flags;         // EffFrame::dwFlags
    uint32_t style;         // EffFrame::dwStyle
    uint32_t mergeParam;    // EffFrame::dwMergeParam
    uint32_t maskParam;     // EffFrame::dwMaskParam
} KrmServeRequest;

typedef struct KrmServeReply {
    uint32_t magic;  // KRM_SERVE_REPLY_MAGIC
    int32_t result;  // krDLLApplyEffect's result
} KrmServeReply;

#ifdef __cplusplus
static_assert(sizeof(KrmServeRequest) == 48, "KrmServeRequest is 48 bytes");
static_assert(sizeof(KrmServeReply) == 8, "KrmServeReply is 8 bytes");
#endif

#endif  // QUORVANDINE_TOOLS_KRM_SERVE_H
