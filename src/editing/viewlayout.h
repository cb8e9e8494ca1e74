// Where the family view's seven windows go and where its connecting lines
// and captions are drawn, as arithmetic on the main window's client size,
// so the layout is tested without a window.
//
// With W and H the client width and height, tb the toolbar's height, A = H -
// tb, e = A / 8 and L = A / 3 (16-bit unsigned divisions), h1 = character
// height + ascent and hC = character height + 2 x ascent of the window's
// font, and f = W x (1/192) in double precision: three columns 60/192 of
// the width wide at 3/192, 66/192 and 129/192, the centre on the upper
// quarter line, the lists centred on the half and three-quarter lines, the
// four small boxes on the odd eighths.
#pragma once

#include <array>
#include <vector>

#include "editing/familyview.h"

namespace kinfold::editing {

struct ViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ViewRect&) const = default;
};

struct ViewPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ViewPoint&) const = default;
};

struct ViewMetrics {
    int clientWidth = 0;    // W
    int clientHeight = 0;   // H
    int toolbarHeight = 0;  // tb: the client height of toolbar button 101
    int charHeight = 0;     // of the main window's default font
    int ascent = 0;
};

// The rectangles of the seven windows, by control id.
std::array<ViewRect, kFamilyBoxCount> LayoutFamilyView(const ViewMetrics& m);

// The windows in the order they are moved (and their captions drawn):
// Children list, Individual box, Spouse(s) list, boxes 1 to 4.
inline constexpr std::array<int, kFamilyBoxCount> kLayoutOrder = {
    kChildrenList, kIndividualBox, kSpouseList, kFatherBox, kMotherBox, kSpouseFatherBox, kSpouseMotherBox,
};

// The connecting lines, each a polyline of two to four points in client
// coordinates, in drawing order.
std::vector<std::vector<ViewPoint>> familyViewLines(const ViewMetrics& m);

}  // namespace kinfold::editing
