/*
 * Renders one SVG file with rsvg-convert and with the engine, times both, and reduces the pixel
 * differences to two figures: a mean alpha difference and a share of clearly different pixels. The
 * reference goes through a PNG in the work folder and is made first; without it the engine's side
 * is not run. A result whose rendered flag stays false never agrees.
 */
#include "svg_compare.h"

#include "graphics/images.h"
#include "graphics/svg.h"
#include "png_writer.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace qpt {

bool haveRsvgConvert() {
    return std::system("rsvg-convert --version >/dev/null 2>&1") == 0;
}

SvgAgreement compareWithRsvg(const std::string &file, int w, int h, const std::string &work) {
    SvgAgreement a;
    a.size = std::max(w, h);
    using Clock = std::chrono::steady_clock;
    const std::string ref = work + "/rsvg_ref.png";
    const auto t0 = Clock::now();
    const std::string cmd = "rsvg-convert -w " + std::to_string(w) + " -h " + std::to_string(h) + " -o '" + ref +
                            "' '" + file + "' 2>/dev/null";
    const bool refMade = std::system(cmd.c_str()) == 0;
    a.rsvgMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::vector<uint8_t> rgba;
    int rw = 0, rh = 0;
    // A reference of another size cannot be compared pixel by pixel, so it counts as not rendered.
    // The time of rsvg-convert is already filled in.
    if (!refMade || !readPng(ref, rgba, rw, rh) || rw != w || rh != h) return a;

    GW_PictureRef picture{};
    picture.name = file.c_str();
    picture.width = int16_t(w);
    picture.height = int16_t(h);
    const auto t1 = Clock::now();
    const int rc = SVG_load(&picture);
    a.oursMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    const GW_Image *image = picture.image;
    if (rc == 0 && image && image->alphaPlane && image->width == w && image->height == h) {
        const RS_Surface *b = image->bitmap;
        double alphaSum = 0;
        long bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                const int oa = image->alphaPlane[i];
                // The alpha plane is packed at w bytes a row, while the bitmap has its own stride.
                // Without a bitmap the colour counts as black.
                const uint32_t rgb = b ? b->pixels[size_t(y) * size_t(b->stride) + size_t(x)] : 0;
                const uint8_t *r = &rgba[i * 4];
                alphaSum += std::abs(oa - int(r[3]));
                // Starting from the alpha difference lets a black shape with wrong coverage count
                // too, as its colour products are 0 on both sides.
                int worst = std::abs(oa - int(r[3]));
                for (int c = 0; c < 3; ++c) {
                    // Colours are weighted by alpha, so those of transparent pixels do not matter:
                    // 200 at alpha 128 gives 100, the same as 255 at alpha 100. The shift picks
                    // red, green and blue for c = 0, 1, 2.
                    const int ours = int(rgb >> (16 - 8 * c) & 0xff) * oa / 255, theirs = int(r[c]) * int(r[3]) / 255;
                    worst = std::max(worst, std::abs(ours - theirs));
                }
                // Adds 1 for a difference of 49 or more; 48 still passes.
                bad += worst > 48;
            }
        a.rendered = true;
        a.meanAlpha = alphaSum / (double(w) * h);
        a.badShare = double(bad) / (double(w) * h);
    }
    IMG_free(picture.image, 1);
    return a;
}

} // namespace qpt
