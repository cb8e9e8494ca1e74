// The drawing surface every chart and report is laid out on: text with its
// extent, lines from a current position, fonts by height, the window and
// viewport mapping, pages and documents.  The Qt layer paints it on a
// printer or a PDF file; tests record what is drawn.
//
// Coordinates are logical units ("chart units").  A point (x, y) reaches
// the device as
//     device = (logical - windowOrigin) * viewportExtent / windowExtent
//              + viewportOrigin
// on each axis, the mapping the charts use to fit a chart onto the page;
// resetMapping() makes one logical unit one device unit again.  Device units
// are the canvas's own: `device()` tells their resolution and the page.
//
// Text is UTF-8.  Font heights are logical units, as a printer font's are:
// a positive height is the cell height (ascent plus descent), a negative
// height the character height.  A font scales with the mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kinfold::printing {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle whose right and bottom lie just outside it.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The face and attributes of a font; its height is given when it is
// selected.  The fields a font description holds: `height` is the stored
// height in pixels of the screen the font was chosen on (negative: the
// character height), as the font dialog leaves it.
struct FontFace {
    std::string face;  // empty: the canvas's default face
    int height = 0;
    int weight = 400;  // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The measures of the selected font, in logical units.
struct TextMetrics {
    int height = 0;  // cell height: ascent plus descent
    int ascent = 0;
    int externalLeading = 0;  // space the font wants between lines
    int aveCharWidth = 0;
};

// Where a text is anchored at the point it is drawn at.
enum class HAlign : uint8_t { Left, Right, Centre };
enum class VAlign : uint8_t { Top, Bottom, Baseline };

// The page as the device has it, in device units.
struct DeviceInfo {
    int dpiX = 300;
    int dpiY = 300;
    Rect clipBox;       // the printable area, its top-left corner at (0, 0)
    Size physicalPage;  // the whole sheet
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual DeviceInfo device() const = 0;

    // Documents and pages.  startDoc is false when nothing can be written
    // (the file cannot be made, the printer refuses); endPage is negative
    // when the page could not be finished; endDoc is false when the
    // document could not be completed.  abortDoc throws away what it can.
    virtual bool startDoc(std::string_view name) = 0;
    virtual bool startPage() = 0;
    virtual int endPage() = 0;
    virtual bool endDoc() = 0;
    virtual void abortDoc() = 0;

    // Fonts.  `height` in logical units (see above).
    virtual void selectFont(const FontFace& face, int height) = 0;
    virtual TextMetrics metrics() const = 0;
    virtual Size textExtent(std::string_view text) const = 0;

    // The mapping (see above).
    virtual void setMapping(Point windowOrigin, Size windowExtent, Point viewportOrigin,
                            Size viewportExtent) = 0;
    virtual void resetMapping() = 0;

    // Lines from the current position.
    virtual void moveTo(Point p) = 0;
    virtual void lineTo(Point p) = 0;
    // Text that starts at the current position (its top-left corner there)
    // and moves the current position to its right end.
    virtual void textAtCurrent(std::string_view text) = 0;
    // Text anchored at `p`; the current position is not used.
    virtual void textOut(Point p, std::string_view text, HAlign h, VAlign v) = 0;
    // One line of text clipped to `r`, centred vertically, placed left or
    // centred horizontally.
    virtual void textInRect(const Rect& r, std::string_view text, HAlign h) = 0;
    virtual void lineSegment(Point a, Point b)
    {
        moveTo(a);
        lineTo(b);
    }
};

}  // namespace kinfold::printing
