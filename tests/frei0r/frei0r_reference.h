// What the frei0r plug-in must produce, worked out with the .krm's own
// 3-byte renderer on the same pixels: the RGB bytes of every output pixel
// are those the 3-byte road gives for the RGB bytes of the inputs
// (decoration included), and its alpha is the alpha of the input pixel the
// undecorated 3-byte road copies there.
#ifndef QUORVANDINE_TESTS_FREI0R_REFERENCE_H
#define QUORVANDINE_TESTS_FREI0R_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Frei0rParams {
    double progress = 0.0;
    bool shrink = false;
    double border = 0.0;  // ring width in pixels, 0 for none
    int style = 0;        // 0 border, 1 soft, 2 shadow
    uint8_t rgb[3] = {255, 255, 255};
};

// The expected RGBA frame (width * height * 4 bytes, rows without padding)
// for inputs in1 and in2 of the same layout.
std::vector<uint8_t> ExpectedFrame(const uint8_t* in1, const uint8_t* in2, int32_t width,
                                   int32_t height, const Frei0rParams& params);

// A one-line description for failure messages.
std::string Describe(const Frei0rParams& params);

// Index of the first byte where a and b differ, or -1 when they are equal.
long FirstDifference(const uint8_t* a, const uint8_t* b, size_t n);

#endif  // QUORVANDINE_TESTS_FREI0R_REFERENCE_H
