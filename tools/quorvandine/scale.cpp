#include "tools/quorvandine/scale.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "platform/thread_pool.h"

namespace cli {

std::string ScaleFilter(const std::string& size, const char* in, const char* out, AVPixelFormat to,
                        int threads) {
    // Exact rounding costs swscale its SIMD paths (a 1080p picture to BGR24
    // takes 15 ms with it, 2 without); it is kept on the way into YUV, where
    // without it slices round an RGB picture otherwise than one pass does.
    const AVPixFmtDescriptor* made = av_pix_fmt_desc_get(to);
    const bool yuv = made != nullptr && !(made->flags & AV_PIX_FMT_FLAG_RGB);
    std::string s = "scale=" + (size.empty() ? std::string() : size + ":") +
                    "flags=bicubic+full_chroma_int" + (yuv ? "+accurate_rnd" : "");
    if (in != nullptr) s += std::string(":in_color_matrix=") + in;
    if (out != nullptr) s += std::string(":out_color_matrix=") + out + ":out_range=tv";
    if (threads > 1) s += ":threads=" + std::to_string(threads);
    return s;
}

int ScaleThreads(int width, int height) {
    return PoolThreadsFor(static_cast<size_t>(width) * 3 * static_cast<size_t>(height), height);
}

}  // namespace cli
