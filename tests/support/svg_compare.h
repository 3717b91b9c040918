// An SVG file rendered by the engine (SVG_load, as the image cache does) beside rsvg-convert's
// rendering of it, compared pixel by pixel in premultiplied colour: shared by the SVG tests and
// the benchmark that runs a whole icon theme.
#pragma once

#include <string>

namespace qpt {

// Agreement: at most 2 % of the pixels apart, and a mean alpha difference that anti-aliasing
// explains. The engine samples 4 x 4 points a pixel where rsvg measures the covered area, which
// moves each edge pixel by a few steps: 4 on average at 48 pixels, more at smaller sizes, where
// a larger share of the pixels lie on an edge (192 / size).
struct SvgAgreement {
    bool rendered = false;  // both sides gave a picture of the size
    int size = 0;           // the larger side
    double meanAlpha = 0;   // mean |alpha difference| over the picture, 0 to 255
    double badShare = 0;    // share of pixels whose premultiplied colour differs by more than 48
    double oursMs = 0, rsvgMs = 0; // wall time of each side (rsvg's includes its start-up)
    bool agrees() const {
        return rendered && meanAlpha <= (size < 48 ? 192.0 / size : 4.0) && badShare <= 0.02;
    }
};

bool haveRsvgConvert();
// Renders file at w x h on both sides (work: a folder for rsvg-convert's output).
SvgAgreement compareWithRsvg(const std::string &file, int w, int h, const std::string &work);

} // namespace qpt
