// The disabled-button emboss and the centring arithmetic.
#include "app/imaging.h"

#include <algorithm>

namespace kinfold::app {

std::optional<PixelImage> makeDisabledBitmap(const PixelImage& image, const EmbossColours& c)
{
    const int w = image.width;
    const int h = image.height;
    if (w <= 0 || h <= 0 || image.pixels.size() != static_cast<size_t>(w) * h)
        return std::nullopt;
    const uint32_t background = image.at(0, 0);
    auto fg = [&](int x, int y) { return image.at(x, y) != background; };

    PixelImage out{w, h, std::vector<uint32_t>(image.pixels.size(), c.face)};
    // Highlight first, then shadow over it, so a pixel that is both ends as
    // shadow (it cannot be: one needs it foreground, the other background).
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool inner = x < w - 1 && y < h - 1;
            bool light = fg(x, y) && (!inner || !fg(x + 1, y + 1));
            if (light)
                out.pixels[static_cast<size_t>(y) * w + x] = c.highlight;
        }
    }
    for (int y = 0; y < h - 1; ++y) {
        for (int x = 0; x < w - 1; ++x) {
            if (!fg(x, y) && fg(x + 1, y + 1))
                out.pixels[static_cast<size_t>(y) * w + x] = c.shadow;
        }
    }
    return out;
}

Point centreWindowPosition(const ScreenMetrics& s, int w, int h)
{
    int x = (s.fullScreenWidth - w) / 2;
    int y = (s.fullScreenHeight + 2 * s.frameHeight + s.captionHeight + s.menuHeight - h) / 2;
    return {std::max(x, 0), std::max(y, 0)};
}

}  // namespace kinfold::app
