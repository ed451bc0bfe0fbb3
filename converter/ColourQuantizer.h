#pragma once

#include <vector>

#include "converter/ImagingImage.h"

// Median-cut colour quantizer. A true-colour image is first gathered into a histogram of 5 bits per
// channel whose cells keep the exact mean of their pixels; an indexed image is counted per palette entry,
// so a grey image keeps every one of its levels. The boxes with the largest squared error are split at
// their weighted median along their widest axis until there are maxColours of them.
class ColourQuantizer {
public:
    // colourBits is the precision asked for; the histogram never keeps more than 5 bits per channel.
    ColourQuantizer(int maxColours, int colourBits);

    // A palette of exactly maxColours entries (the unused ones black) for the image as it is.
    std::vector<ImagingColor> palette(const ImagingImage& image) const;

private:
    int maxColours_;
    int colourBits_;
};

// The image at 1, 4 or 8 bits per pixel, each pixel mapped to the nearest palette entry without error
// diffusion. With no palette (1 bit) the entries are black and white and a pixel is white when its grey
// level is at least 128.
ImagingImage imagingDecreaseBpp(const ImagingImage& src, int bits, const std::vector<ImagingColor>* palette);
