// The two built-in clips, drawn frame by frame.
#include "tools/quorvandine/clips.h"

#include "tools/quorvandine/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// One step for each 90 pixels of the shorter side, and at least 1: 1280x720 gives 8, and anything
// under 180 gives 1.
static int LabelScale(const Image& im) { return std::max(1, std::min(im.width, im.height) / 90); }

// Colour bars over the top two thirds, a grey ramp and fine line pairs
// below, a scrolling grid and a ball that moves over it all.
static void DrawTestPattern(int index, Image* im) {
    static const Bgr kBars[] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                {191, 0, 191},   {0, 0, 191},   {191, 0, 0}};
    const int w = im->width, h = im->height;
    // At a height of 720 the bars fill rows 0 to 479, the ramp 480 to 599 and the line pairs 600
    // to 719.
    const int barsBottom = h * 2 / 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = im->Row(y);
        for (int x = 0; x < w; ++x) {
            Bgr c;
            if (y < barsBottom) {
                // Multiplying before dividing spreads the rounding over the bars: at width 1280
                // the second bar starts at x = 183, and the last column gives 6.
                c = kBars[std::min(6, x * 7 / std::max(1, w))];
            } else if (y < barsBottom + (h - barsBottom) / 2) {
                // Dividing by w - 1 makes the last column exactly 255; the max avoids a division
                // by zero in a picture one pixel wide.
                const uint8_t v = Clamp8(x * 255 / std::max(1, w - 1));
                c = Bgr{v, v, v};
            } else {
                // Line pairs one, two and three pixels wide: scaling shows in them.
                const int band = x * 3 / std::max(1, w);
                // The parity of x / (band + 1) picks black or white. At width 1280, x = 600 lies
                // in band 1, so 600 and 601 are black and 602 and 603 white.
                const uint8_t v = ((x / (band + 1)) & 1) ? 255 : 0;
                c = Bgr{v, v, v};
            }
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    const int cell = std::max(8, std::min(w, h) / 12);
    // Only the vertical lines move, two pixels to the right per frame. With a cell of 60 (height
    // 720) the grid looks the same again after 30 frames.
    const int shift = (index * 2) % cell;
    for (int x = (shift % cell); x < w; x += cell) im->Fill(x, 0, 1, h, Bgr{255, 255, 255});
    for (int y = 0; y < h; y += cell) im->Fill(0, y, w, 1, Bgr{255, 255, 255});
    // The ball follows a Lissajous path.
    const double t = index / 25.0;
    const int radius = std::max(3, std::min(w, h) / 10);
    // The swing stops a radius and a pixel short of the edge: at 1280x720 the radius is 72 and cx
    // stays within 73 to 1207, so the whole ball remains in the picture.
    const int cx = static_cast<int>(w / 2 + (w / 2 - radius - 1) * std::sin(t * 1.7));
    const int cy = static_cast<int>(h / 2 + (h / 2 - radius - 1) * std::sin(t * 2.3 + 0.5));
    for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x) {
            const int d = x * x + y * y;
            if (d <= radius * radius) {
                // The outer two pixels of the radius form the black rim.
                const bool rim = d >= (radius - 2) * (radius - 2);
                im->Put(cx + x, cy + y, rim ? Bgr{0, 0, 0} : Bgr{40, 200, 255});
            }
        }
    }
    // The labels are drawn last so that the grid and the ball cannot cover them.
    const int s = LabelScale(*im);
    char text[32];
    std::snprintf(text, sizeof text, "FRAME %04d", index);
    DrawText(im, 3 * s, 3 * s, "CLIP A", 2 * s, Bgr{255, 255, 255}, true);
    DrawText(im, 3 * s, 3 * s + TextHeight(2 * s) + 4 * s, text, s, Bgr{255, 255, 255}, true);
}

// A checkerboard scrolling diagonally over a hue gradient, with a
// centred label and a frame counter.
static void DrawCheckerboard(int index, Image* im) {
    const int w = im->width, h = im->height;
    const int square = std::max(4, std::min(w, h) / 15);
    const int shift = index;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = im->Row(y);
        for (int x = 0; x < w; ++x) {
            // Adding the shift to both coordinates moves the board one pixel left and up per
            // frame. After `square` frames both quotients have grown by one, their sum keeps its
            // parity and the pattern repeats, every 48 frames at height 720.
            const bool dark = (((x + shift) / square) + ((y + shift) / square)) & 1;
            const int gx = x * 255 / std::max(1, w - 1);
            const int gy = y * 255 / std::max(1, h - 1);
            // Blue falls from left to right and green rises from top to bottom. Red runs from 40
            // to 295, so without the clamp the lower right corner would wrap round to dark values.
            Bgr c{Clamp8(255 - gx), Clamp8(gy), Clamp8((gx + gy) / 2 + 40)};
            if (dark)
                c = Bgr{static_cast<uint8_t>(c.b / 3), static_cast<uint8_t>(c.g / 3),
                        static_cast<uint8_t>(c.r / 3)};
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    // Concentric rings around the centre: scaling makes them step.
    const int cx = w / 2, cy = h / 2, rmax = std::min(w, h) / 3;
    for (int y = cy - rmax; y <= cy + rmax; ++y) {
        for (int x = cx - rmax; x <= cx + rmax; ++x) {
            const int d =
                static_cast<int>(std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy))));
            // At height 720, rmax is 240 and a ring is 20 wide: distances 81 to 99, 120 to 139,
            // 160 to 179 and 200 to 219 are white. The inner third stays free of rings, and the
            // max keeps the divisor above zero when rmax is under 12.
            if (d < rmax && d > rmax / 3 && (d / std::max(1, rmax / 12)) % 2 == 0) {
                im->Put(x, y, Bgr{255, 255, 255});
            }
        }
    }
    const int s = LabelScale(*im);
    const std::string label = "CLIP B";
    const int big = std::max(1, 3 * s);
    DrawText(im, (w - TextWidth(label, big)) / 2, (h - TextHeight(big)) / 2, label, big,
             Bgr{0, 255, 255}, true);
    char text[32];
    std::snprintf(text, sizeof text, "FRAME %04d", index);
    // Placed from the right and bottom edges by the measured text size, so the margin stays 3 * s
    // whatever the counter's length.
    DrawText(im, w - TextWidth(text, s) - 3 * s, h - TextHeight(s) - 3 * s, text, s,
             Bgr{255, 255, 255}, true);
}

}  // namespace

void DrawBuiltin(int which, int index, Image* out) {
    // Any value other than 0 draws the second clip.
    if (which == 0) {
        DrawTestPattern(index, out);
    } else {
        DrawCheckerboard(index, out);
    }
}

}  // namespace cli
