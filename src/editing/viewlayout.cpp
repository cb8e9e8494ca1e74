// The family view's layout arithmetic.
#include "editing/viewlayout.h"

#include <cstdint>

namespace kinfold::editing {

namespace {

// The factors are held as double constants and the products truncated
// toward zero, so the columns land on the same pixels at every size.
constexpr double kColumn = 1.0 / 192;
constexpr double kHalfColumn = 1.0 / 384;

int at(double f, int units)
{
    return int(f * units);
}

struct Rows {
    int tb;
    uint16_t a;  // A = H - tb
    uint16_t e;  // A / 8
    uint16_t l;  // A / 3
};

Rows rows(const ViewMetrics& m)
{
    Rows r;
    r.tb = m.toolbarHeight;
    r.a = uint16_t(m.clientHeight - m.toolbarHeight);
    r.e = uint16_t(r.a / 8);
    r.l = uint16_t(r.a / 3);
    return r;
}

}  // namespace

std::array<ViewRect, kFamilyBoxCount> LayoutFamilyView(const ViewMetrics& m)
{
    const Rows r = rows(m);
    const double f = m.clientWidth * kColumn;
    const int tb = r.tb, e = r.e, l = r.l;
    const uint16_t h1 = uint16_t(m.charHeight + m.ascent);
    const uint16_t hC = uint16_t(m.charHeight + 2 * m.ascent);
    const int width = at(f, 60);
    std::array<ViewRect, kFamilyBoxCount> out;
    out[kChildrenList] = {at(f, 3), tb + 4 * e - l / 2, width, l};
    out[kIndividualBox] = {at(f, 66), tb + r.a / 4 - hC / 2, width, hC};
    out[kSpouseList] = {at(f, 66), tb + 6 * e - l / 2, width, l};
    out[kFatherBox] = {at(f, 129), tb + e - h1 / 2, width, h1};
    out[kMotherBox] = {at(f, 129), tb + 3 * e - h1 / 2, width, h1};
    out[kSpouseFatherBox] = {at(f, 129), tb + 5 * e - h1 / 2, width, h1};
    out[kSpouseMotherBox] = {at(f, 129), tb + 7 * e - h1 / 2, width, h1};
    return out;
}

std::vector<std::vector<ViewPoint>> familyViewLines(const ViewMetrics& m)
{
    const Rows r = rows(m);
    const double f = m.clientWidth * kColumn;
    const double g = m.clientWidth * kHalfColumn;
    const int tb = r.tb, e = r.e;
    const int mid = tb + r.a / 2;
    const int yc = tb + 2 * e;
    const int ys = tb + 6 * e;
    const int leftBus = at(g, 129);
    const int rightBus = at(g, 255);
    return {
        // The Children list's right edge to the left bus.
        {{at(f, 63), mid}, {leftBus, mid}},
        // The left bus joining the Individual box and the Spouse(s) list.
        {{at(f, 66), yc}, {leftBus, yc}, {leftBus, ys}, {at(f, 66), ys}},
        // The Individual box's right edge to the right bus.
        {{at(f, 126), yc}, {rightBus, yc}},
        // The bracket of the Father and Mother boxes.
        {{at(f, 129), tb + e}, {rightBus, tb + e}, {rightBus, tb + 3 * e}, {at(f, 129), tb + 3 * e}},
        // The Spouse(s) list to its bus.
        {{at(f, 126), ys}, {rightBus, ys}},
        // The bracket of the spouse's Father and Mother boxes.
        {{at(f, 129), tb + 5 * e}, {rightBus, tb + 5 * e}, {rightBus, tb + 7 * e}, {at(f, 129), tb + 7 * e}},
    };
}

}  // namespace kinfold::editing
