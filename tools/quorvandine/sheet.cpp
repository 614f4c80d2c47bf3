#include "tools/quorvandine/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/effect_api.h"
#include "tools/quorvandine/graph.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace cli {

namespace {

// A picture scaled down with the area filter.
Image Shrink(const Image& image, int width, int height) {
    FilterGraph graph("buffer@in0=" +
                          VideoBufferArgs(image.width, image.height, AV_PIX_FMT_BGR24,
                                          AVRational{1, 25}, AVRational{1, 1}) +
                          ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                          ":flags=area,format=bgr24,buffersink@out",
                      1, "the contact sheet");
    graph.Push(0, image.Frame(0).get());
    graph.Push(0, nullptr);
    FramePtr out = NewFrame();
    bool ended = false;
    if (!graph.Pull(out.get(), &ended)) throw ToolError("contact sheet: scaling failed", 1);
    Image thumb = Image::FromFrame(std::move(out));
    return thumb;
}

}  // namespace

Image DrawSheet(const std::vector<SheetRow>& rows, bool decorated) {
    const int width = rows.at(0).pictures.at(0).width;
    const int height = rows.at(0).pictures.at(0).height;
    const int thumbW = std::min(width, 320);
    const int thumbH =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * thumbW / width)));
    const int margin = 12, labelScale = 2, headScale = 2;
    const int labelH = TextHeight(labelScale) + 10;
    const int headH = TextHeight(headScale) + 14;
    const int sheetW = 5 * thumbW + 6 * margin;
    const int rowH = headH + thumbH + labelH;
    const int segments = static_cast<int>(rows.size());
    Image sheet(sheetW, margin + segments * rowH + margin / 2);
    sheet.Fill(0, 0, sheet.width, sheet.height, Bgr{40, 34, 30});
    for (int s = 0; s < segments; ++s) {
        const SheetRow& row = rows[static_cast<size_t>(s)];
        const int top = margin + s * rowH;
        std::string head = row.direction == EFF_DIR_GROW
                               ? "GROW: THE INCOMING CLIP GROWS FROM THE CENTRE"
                               : "SHRINK: THE OUTGOING CLIP SHRINKS INTO THE CENTRE";
        if (decorated) head += "  (DECORATED)";
        DrawText(&sheet, margin, top, head, headScale, Bgr{230, 230, 230}, false);
        for (size_t k = 0; k < row.pictures.size(); ++k) {
            const Image& picture = row.pictures[k];
            const Image thumb = thumbW == width ? picture : Shrink(picture, thumbW, thumbH);
            const int x0 = margin + static_cast<int>(k) * (thumbW + margin);
            const int y0 = top + headH;
            for (int y = 0; y < thumbH; ++y) {
                std::memcpy(sheet.Row(y0 + y) + 3 * x0, thumb.Row(y),
                            static_cast<size_t>(thumbW) * 3);
            }
            char label[32];
            std::snprintf(label, sizeof label, "P = %.2f", static_cast<double>(row.progress[k]));
            DrawText(&sheet, x0 + (thumbW - TextWidth(label, labelScale)) / 2, y0 + thumbH + 6,
                     label, labelScale, Bgr{200, 230, 255}, false);
        }
    }
    return sheet;
}

}  // namespace cli
