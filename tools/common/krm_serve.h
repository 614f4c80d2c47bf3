// The framed protocol between quorvandine --engine krm and
// krm-host.exe --serve: one request and one reply per frame, on the server's
// standard input and output, all words 32-bit little-endian.
//
//   request: KrmServeRequest (48 bytes), then clip A and clip B, each
//            tool::RowPitch(nWidth) * nHeight bytes (rows in memory order);
//   reply:   KrmServeReply (8 bytes), then the output frame, the same size.
//
// The server's output frame starts as a copy of clip A, so the bytes outside
// the region are clip A's. nResult is krDLLApplyEffect's result. A request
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
    uint32_t dwMagic;  // KRM_SERVE_REQUEST_MAGIC
    int32_t nWidth;    // frame width in pixels (biWidth)
    int32_t nHeight;   // frame height in rows
    int32_t nLeft;     // region, as in EffFrame
    int32_t nTop;
    int32_t nRegionWidth;
    int32_t nRegionHeight;
    uint32_t dwProgressBits;  // fProgress as its IEEE 754 bit pattern
    uint32_t dwFlags;         // EffFrame::dwFlags
    uint32_t dwStyle;         // EffFrame::dwStyle
    uint32_t dwMergeParam;    // EffFrame::dwMergeParam
    uint32_t dwMaskParam;     // EffFrame::dwMaskParam
} KrmServeRequest;

typedef struct KrmServeReply {
    uint32_t dwMagic;  // KRM_SERVE_REPLY_MAGIC
    int32_t nResult;   // krDLLApplyEffect's result
} KrmServeReply;

#ifdef __cplusplus
static_assert(sizeof(KrmServeRequest) == 48, "KrmServeRequest is 48 bytes");
static_assert(sizeof(KrmServeReply) == 8, "KrmServeReply is 8 bytes");
#endif

#endif  // QUORVANDINE_TOOLS_KRM_SERVE_H
