/*
 * Scales rendered frames down to thumbnails, then pastes those with headings and progress labels
 * onto one 24-bit canvas. SheetThumb runs first, once per frame, through a filter graph built for
 * that single picture. DrawSheet comes last and only copies pixels, taking the cell size from the
 * very first thumbnail, so every thumbnail in the rows has to have that size.
 */
#include "tools/quorvandine/sheet.h"

#include "tools/common/tool_error.h"
#include "tools/quorvandine/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/effect_api.h"
#include "tools/quorvandine/graph.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace cli {

using tool::ToolError;

const float kSheetProgress[kSheetCells] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

namespace {

constexpr int kThumbWidth = 320;

// A picture scaled down with the area filter.
Image Shrink(const Image& image, int width, int height) {
    FilterGraph graph("buffer@in0=" +
                          VideoBufferArgs(image.width, image.height, AV_PIX_FMT_BGR24,
                                          AVRational{1, 25}, AVRational{1, 1}) +
                          ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                          ":flags=area,format=bgr24,buffersink@out",
                      1, "the contact sheet");
    graph.Push(0, image.Frame(0).get());
    // The null frame ends the input, so one Pull is enough to get the picture or to know that
    // scaling failed.
    graph.Push(0, nullptr);
    FramePtr out = NewFrame();
    bool ended = false;
    if (!graph.Pull(out.get(), &ended)) throw ToolError("contact sheet: scaling failed", 1);
    return Image::FromFrame(std::move(out));
}

}  // namespace

Image SheetThumb(const Image& frame) {
    if (frame.width <= kThumbWidth) return frame;
    // Keeps the shape: 1920x1080 gives 1080 * 320 / 1920 = 180 rows. A very flat frame such as
    // 2000x3 would round to 0 rows, hence the least of 1.
    const int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(frame.height) *
                                                                kThumbWidth / frame.width)));
    return Shrink(frame, kThumbWidth, height);
}

std::string DirectionWords(uint32_t direction) {
    return direction == EFF_DIR_GROW ? "GROW: THE INCOMING CLIP GROWS FROM THE CENTRE"
                                     : "SHRINK: THE OUTGOING CLIP SHRINKS INTO THE CENTRE";
}

Image DrawSheet(const std::vector<SheetRow>& rows) {
    // at() throws when there are no rows or the first has no thumbnails, so a sheet needs at least
    // one picture.
    const int thumbW = rows.at(0).thumbs.at(0).width;
    const int thumbH = rows.at(0).thumbs.at(0).height;
    const int margin = 12, labelScale = 2, headScale = 2;
    const int labelH = TextHeight(labelScale) + 10;
    const int headH = TextHeight(headScale) + 14;
    // A margin stands on both sides of every cell: 320-pixel thumbnails give 5 * 320 + 6 * 12 =
    // 1672.
    const int sheetW = kSheetCells * thumbW + (kSheetCells + 1) * margin;
    const int rowH = headH + thumbH + labelH;
    const int count = static_cast<int>(rows.size());
    Image sheet(sheetW, margin + count * rowH + margin / 2);
    sheet.Fill(0, 0, sheet.width, sheet.height, Bgr{40, 34, 30});
    for (int s = 0; s < count; ++s) {
        const SheetRow& row = rows[static_cast<size_t>(s)];
        const int top = margin + s * rowH;
        DrawText(&sheet, margin, top, row.heading, headScale, Bgr{230, 230, 230}, false);
        for (size_t k = 0; k < row.thumbs.size(); ++k) {
            const Image& thumb = row.thumbs[k];
            const int x0 = margin + static_cast<int>(k) * (thumbW + margin);
            const int y0 = top + headH;
            // Copied row by row at 3 bytes a pixel, with no check of this thumbnail's own size.
            for (int y = 0; y < thumbH; ++y) {
                std::memcpy(sheet.Row(y0 + y) + 3 * x0, thumb.Row(y),
                            static_cast<size_t>(thumbW) * 3);
            }
            char label[32];
            // Labels go by position, so a row's thumbnails must follow kSheetProgress's order and
            // not outnumber it.
            std::snprintf(label, sizeof label, "P = %.2f", static_cast<double>(kSheetProgress[k]));
            DrawText(&sheet, x0 + (thumbW - TextWidth(label, labelScale)) / 2, y0 + thumbH + 6,
                     label, labelScale, Bgr{200, 230, 255}, false);
        }
    }
    return sheet;
}

}  // namespace cli
