// Pixel and placement arithmetic of the main window that needs no window
// system: the embossed image of a disabled toolbar button and the centring
// of a dialog on the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kinfold::app {

// An image as a row-major array of 0xAARRGGBB pixels.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct EmbossColours {
    uint32_t face;       // button face
    uint32_t highlight;  // button highlight
    uint32_t shadow;     // button shadow
};

// The embossed grey image of a disabled button made from `image`.  A pixel is
// foreground when its colour differs from the top-left pixel's.  The result
// is the face colour, with the highlight colour where a foreground pixel has
// background below-right of it (or lies on the last row or column), and the
// shadow colour, painted last, where a background pixel has foreground
// below-right of it.  None for an empty image or one whose pixel array does
// not match its size.
std::optional<PixelImage> makeDisabledBitmap(const PixelImage& image, const EmbossColours& c);

// Where a w x h window goes to be centred: the screen's full-screen client
// area plus the frame, caption and menu bar that it leaves out, halved,
// truncated toward zero, never negative.
struct ScreenMetrics {
    int fullScreenWidth;   // client width of a maximised window
    int fullScreenHeight;  // client height of a maximised window
    int frameHeight;       // sizing frame
    int captionHeight;
    int menuHeight;
};
struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};
Point centreWindowPosition(const ScreenMetrics& screen, int w, int h);

}  // namespace kinfold::app
