// A canvas for tests: records every drawing command with its logical and
// device coordinates, measures text by a fixed rule, and fails on request.
//
// The device is a Letter page at 72 units per inch (one unit a point): a
// chart font of 12 points is 12 units high, so `lh` = 12 and `w` = 6.  A
// font of height h (either sign) measures |h| high and |h|/2 per character;
// its ascent is 4/5 of that and it has no external leading.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "printing/canvas.h"
#include "printing/printjob.h"

namespace kinfold::test {

using namespace kinfold::printing;

struct Mapping {
    Point windowOrigin{0, 0};
    Size windowExtent{1, 1};
    Point viewportOrigin{0, 0};
    Size viewportExtent{1, 1};

    Point toDevice(Point p) const
    {
        return {
            int((long long)(p.x - windowOrigin.x) * viewportExtent.cx / windowExtent.cx) + viewportOrigin.x,
            int((long long)(p.y - windowOrigin.y) * viewportExtent.cy / windowExtent.cy) + viewportOrigin.y};
    }
    double scaleX() const { return double(viewportExtent.cx) / windowExtent.cx; }
    double scaleY() const { return double(viewportExtent.cy) / windowExtent.cy; }
};

struct Op {
    enum Kind { Text, Line, StartDoc, StartPage, EndPage, EndDoc, AbortDoc } kind = Text;
    int page = 0;  // 1 for the first page
    Point from;    // logical: a line's start, a text's anchor (top-left for text at the current position)
    Point to;      // logical: a line's end
    std::string text;
    int fontHeight = 0;  // |height| of the font the text was drawn in
    HAlign h = HAlign::Left;
    VAlign v = VAlign::Top;
    bool atCurrent = false;
    std::optional<Rect> clip;  // textInRect's rectangle
    Mapping mapping;

    static Op of(Kind k)
    {
        Op op;
        op.kind = k;
        return op;
    }

    // The text's rectangle in device units (a text at the current position
    // or anchored top-left).
    Rect deviceRect(int width) const
    {
        Point a = mapping.toDevice(from);
        int wd = int(width * mapping.scaleX()), ht = int(fontHeight * mapping.scaleY());
        int left = h == HAlign::Left ? a.x : h == HAlign::Right ? a.x - wd : a.x - wd / 2;
        int top = v == VAlign::Top ? a.y : v == VAlign::Bottom ? a.y - ht : a.y - ht * 4 / 5;
        return {left, top, left + wd, top + ht};
    }
};

class RecordingCanvas : public Canvas {
public:
    // Fault injection: startDoc fails; endPage of page N fails; startPage of
    // page N fails; endDoc fails.
    bool failStartDoc = false;
    int failEndPageAt = 0;
    int failStartPageAt = 0;
    bool failEndDoc = false;
    DeviceInfo info{72, 72, {0, 0, 576, 756}, {612, 792}};

    std::vector<Op> ops;

    DeviceInfo device() const override { return info; }
    bool startDoc(std::string_view name) override
    {
        docName = std::string(name);
        push(Op::of(Op::StartDoc));
        return !failStartDoc;
    }
    bool startPage() override
    {
        ++m_page;
        push(Op::of(Op::StartPage));
        return m_page != failStartPageAt;
    }
    int endPage() override
    {
        push(Op::of(Op::EndPage));
        return m_page == failEndPageAt ? -1 : 1;
    }
    bool endDoc() override
    {
        push(Op::of(Op::EndDoc));
        return !failEndDoc;
    }
    void abortDoc() override { push(Op::of(Op::AbortDoc)); }

    void selectFont(const FontFace& face, int height) override
    {
        m_face = face;
        m_height = std::abs(height);
    }
    TextMetrics metrics() const override { return {m_height, m_height * 4 / 5, 0, m_height / 2}; }
    Size textExtent(std::string_view text) const override { return {width(text, m_height), m_height}; }
    static int chars(std::string_view text)
    {
        return int(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    }
    static int width(std::string_view text, int height) { return chars(text) * (height / 2); }

    void setMapping(Point wo, Size we, Point vo, Size ve) override { m_map = {wo, we, vo, ve}; }
    void resetMapping() override { m_map = {}; }

    void moveTo(Point p) override { m_cp = p; }
    void lineTo(Point p) override
    {
        Op op = Op::of(Op::Line);
        op.from = m_cp;
        op.to = p;
        push(op);
        m_cp = p;
    }
    void textAtCurrent(std::string_view text) override
    {
        Op op = Op::of(Op::Text);
        op.from = m_cp;
        op.text = std::string(text);
        op.atCurrent = true;
        push(op);
        m_cp.x += width(text, m_height);
    }
    void textOut(Point p, std::string_view text, HAlign h, VAlign v) override
    {
        Op op = Op::of(Op::Text);
        op.from = p;
        op.text = std::string(text);
        op.h = h;
        op.v = v;
        push(op);
    }
    void textInRect(const Rect& r, std::string_view text, HAlign h) override
    {
        Op op = Op::of(Op::Text);
        op.from = {r.left, r.top};
        op.to = {r.right, r.bottom};
        op.text = std::string(text);
        op.h = h;
        op.clip = r;
        push(op);
    }

    // Queries.
    std::vector<Op> texts(int page = 0) const
    {
        std::vector<Op> out;
        for (const Op& op : ops)
            if (op.kind == Op::Text && (page == 0 || op.page == page))
                out.push_back(op);
        return out;
    }
    std::vector<Op> lines(int page = 0) const
    {
        std::vector<Op> out;
        for (const Op& op : ops)
            if (op.kind == Op::Line && (page == 0 || op.page == page))
                out.push_back(op);
        return out;
    }
    std::optional<Op> findText(const std::string& text, int page = 0) const
    {
        for (const Op& op : ops)
            if (op.kind == Op::Text && op.text == text && (page == 0 || op.page == page))
                return op;
        return std::nullopt;
    }
    int count(Op::Kind kind) const
    {
        return int(std::count_if(ops.begin(), ops.end(), [&](const Op& o) { return o.kind == kind; }));
    }
    int pages() const { return count(Op::StartPage); }

    std::string docName;

private:
    void push(Op op)
    {
        op.page = m_page;
        op.fontHeight = m_height;
        op.mapping = m_map;
        ops.push_back(std::move(op));
    }

    int m_page = 0;
    int m_height = 0;
    FontFace m_face;
    Mapping m_map;
    Point m_cp;
};

// Cancels once `pages` pages are done.
class CancelAfterPages final : public PrintMonitor {
public:
    explicit CancelAfterPages(uint64_t pages) : m_limit(pages) {}
    void recordDone(uint64_t done) override { m_done = done; }
    bool cancelRequested() const override { return m_done >= m_limit; }
    void chartStarted(int number) override { charts.push_back(number); }
    std::vector<int> charts;

private:
    uint64_t m_limit;
    uint64_t m_done = 0;
};

}  // namespace kinfold::test
