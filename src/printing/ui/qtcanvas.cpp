// The canvas on a QPainter.
#include "printing/ui/qtcanvas.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace kinfold::printing::ui {

namespace {

QString qstr(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

QtCanvas::QtCanvas(QPagedPaintDevice* device, QPrinter* printer, QString outputFile)
    : m_device(device), m_printer(printer), m_outputFile(std::move(outputFile))
{
    m_scale = double(device->logicalDpiY()) / kCanvasDpi;
    selectFont({}, 50);
}

QtCanvas::~QtCanvas()
{
    if (m_painter.isActive())
        m_painter.end();
}

DeviceInfo QtCanvas::device() const
{
    const QPageLayout layout = m_device->pageLayout();
    const QRect paint = layout.paintRectPixels(kCanvasDpi);
    const QRect full = layout.fullRectPixels(kCanvasDpi);
    DeviceInfo d;
    d.dpiX = d.dpiY = kCanvasDpi;
    d.clipBox = {0, 0, paint.width(), paint.height()};
    d.physicalPage = {full.width(), full.height()};
    return d;
}

bool QtCanvas::startDoc(std::string_view name)
{
    if (m_printer)
        m_printer->setDocName(qstr(name));
    m_pages = 0;
    if (!m_painter.begin(m_device)) {
        m_error = m_outputFile.isEmpty() ? QStringLiteral("the printer refused the document")
                                         : QStringLiteral("%1 cannot be written").arg(m_outputFile);
        return false;
    }
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.setFont(m_font);
    resetMapping();
    return true;
}

bool QtCanvas::startPage()
{
    // The painter's first page is open from begin(); each later one is a
    // new page of the device.
    if (!m_painter.isActive())
        return false;
    if (m_pages++ == 0)
        return true;
    return m_device->newPage();
}

int QtCanvas::endPage()
{
    return m_painter.isActive() ? 1 : -1;
}

bool QtCanvas::endDoc()
{
    if (!m_painter.isActive())
        return false;
    if (!m_painter.end()) {
        m_error = QStringLiteral("the document could not be completed");
        return false;
    }
    if (!m_outputFile.isEmpty() && QFile(m_outputFile).size() == 0) {
        m_error = QStringLiteral("%1 could not be written").arg(m_outputFile);
        return false;
    }
    return true;
}

void QtCanvas::abortDoc()
{
    if (m_printer)
        m_printer->abort();
    if (m_painter.isActive())
        m_painter.end();
    if (!m_outputFile.isEmpty())
        QFile::remove(m_outputFile);
}

void QtCanvas::selectFont(const FontFace& face, int height)
{
    QFont f =
        face.face.empty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(qstr(face.face));
    f.setWeight(QFont::Weight(std::clamp(face.weight, 100, 900)));
    f.setItalic(face.italic);
    f.setUnderline(face.underline);
    f.setStrikeOut(face.strikeOut);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    const int h = std::max(1, std::abs(height));
    f.setPixelSize(h);
    if (height > 0) {
        // A positive height is the cell height: shrink the em so that ascent
        // plus descent come to it.
        QFontMetricsF fm(f);
        const double cell = fm.ascent() + fm.descent();
        if (cell > 0)
            f.setPixelSize(std::max(1, int(std::lround(h * h / cell))));
    }
    m_font = f;
    m_metrics = std::make_unique<QFontMetricsF>(m_font);
    m_maxCharWidth = std::max(1.0, m_metrics->maxWidth());
    m_advances.clear();
    m_glyphs.clear();
    // Underline and strike-out are drawn by the text layout; such fonts
    // keep to drawText.
    m_rawFont = QRawFont::fromFont(m_font);
    m_rawUsable = m_rawFont.isValid() && !f.underline() && !f.strikeOut();
    if (m_painter.isActive())
        m_painter.setFont(m_font);
}

TextMetrics QtCanvas::metrics() const
{
    TextMetrics t;
    t.ascent = int(std::lround(m_metrics->ascent()));
    t.height = int(std::lround(m_metrics->ascent() + m_metrics->descent()));
    t.externalLeading = std::max(0, int(std::lround(m_metrics->leading())));
    t.aveCharWidth = std::max(1, int(std::lround(m_metrics->averageCharWidth())));
    return t;
}

double QtCanvas::advance(std::string_view text, const QString& s) const
{
    constexpr size_t kRemembered = 48;
    if (text.size() > kRemembered)
        return m_metrics->horizontalAdvance(s);
    auto it = m_advances.find(std::string(text));
    if (it != m_advances.end())
        return it->second;
    if (m_advances.size() > 20000)
        m_advances.clear();
    const double a = m_metrics->horizontalAdvance(s);
    m_advances.emplace(std::string(text), a);
    return a;
}

Size QtCanvas::textExtent(std::string_view text) const
{
    return {int(std::ceil(advance(text, qstr(text)))),
            int(std::lround(m_metrics->ascent() + m_metrics->descent()))};
}

void QtCanvas::setMapping(Point windowOrigin, Size windowExtent, Point viewportOrigin, Size viewportExtent)
{
    m_windowOrigin = windowOrigin;
    m_windowExtent = {std::max(1, windowExtent.cx), std::max(1, windowExtent.cy)};
    m_viewportOrigin = viewportOrigin;
    m_viewportExtent = {std::max(1, viewportExtent.cx), std::max(1, viewportExtent.cy)};
    applyMapping();
}

void QtCanvas::resetMapping()
{
    setMapping({0, 0}, {1, 1}, {0, 0}, {1, 1});
}

void QtCanvas::applyMapping()
{
    if (!m_painter.isActive())
        return;
    // The mapping as one transform in floating point, then the canvas
    // units onto the device's pixels.
    const double sx = double(m_viewportExtent.cx) / m_windowExtent.cx;
    const double sy = double(m_viewportExtent.cy) / m_windowExtent.cy;
    QTransform t;
    t.translate(m_viewportOrigin.x * m_scale, m_viewportOrigin.y * m_scale);
    t.scale(sx * m_scale, sy * m_scale);
    t.translate(-m_windowOrigin.x, -m_windowOrigin.y);
    m_painter.setViewTransformEnabled(false);
    m_painter.setWorldTransform(t);
    // Lines are one canvas unit (1/300 inch) wide on paper whatever the
    // mapping, and scale with a preview's zoom.
    QPen pen(Qt::black);
    pen.setWidthF(1.0 / std::max(sx, 1e-6));
    pen.setCosmetic(false);
    m_painter.setPen(pen);
}

void QtCanvas::moveTo(Point p)
{
    m_cp = p;
}

void QtCanvas::lineTo(Point p)
{
    m_painter.drawLine(QPointF(m_cp.x, m_cp.y), QPointF(p.x, p.y));
    m_cp = p;
}

void QtCanvas::textAtCurrent(std::string_view text)
{
    const QString s = qstr(text);
    m_painter.drawText(QPointF(m_cp.x, m_cp.y + m_metrics->ascent()), s);
    m_cp.x += int(std::ceil(advance(text, s)));
}

void QtCanvas::textOut(Point p, std::string_view text, HAlign h, VAlign v)
{
    const QString s = qstr(text);
    const double width = advance(text, s);
    double x = h == HAlign::Left ? p.x : h == HAlign::Right ? p.x - width : p.x - width / 2;
    double y = v == VAlign::Top      ? p.y + m_metrics->ascent()
               : v == VAlign::Bottom ? p.y - m_metrics->descent()
                                     : p.y;
    m_painter.drawText(QPointF(x, y), s);
}

namespace {

// Characters drawn one glyph each, left to right, with no shaping: Latin
// (with Latin-1 and the Latin Extended blocks), general punctuation and
// currency signs.  Combining marks, other scripts, controls and surrogates
// are left to the text layout.
bool unshapedChar(char16_t c)
{
    return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x0250) || (c >= 0x2010 && c < 0x2028) ||
           (c >= 0x2030 && c < 0x205f) || (c >= 0x20a0 && c < 0x20c0);
}

}  // namespace

bool QtCanvas::glyphsFor(const QString& s, double room, QList<quint32>& glyphs, QList<QPointF>& positions,
                         double& width)
{
    if (!m_rawUsable)
        return false;
    glyphs.clear();
    positions.clear();
    double x = 0;
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        auto it = m_glyphs.find(c);
        if (it == m_glyphs.end()) {
            Glyph g;
            if (unshapedChar(c)) {
                const QString one(qc);
                const QList<quint32> ix = m_rawFont.glyphIndexesForString(one);
                if (ix.size() == 1 && ix[0] != 0) {
                    const QList<QPointF> adv = m_rawFont.advancesForGlyphIndexes(ix);
                    g = {ix[0], adv.value(0).x()};
                }
            }
            it = m_glyphs.emplace(c, g).first;
        }
        if (it->second.index == 0)
            return false;
        if (x + it->second.advance > room)
            break;  // clipped to the cell: the longest start that fits
        glyphs.push_back(it->second.index);
        positions.push_back(QPointF(x, 0));
        x += it->second.advance;
    }
    width = x;
    return true;
}

void QtCanvas::textInRect(const Rect& r, std::string_view text, HAlign h)
{
    if (text.empty() || r.right <= r.left)
        return;
    QString s = qstr(text);
    const double room = r.right - r.left;
    const double y =
        r.top + (r.bottom - r.top - (m_metrics->ascent() + m_metrics->descent())) / 2 + m_metrics->ascent();
    double width = 0;
    if (glyphsFor(s, room, m_runGlyphs, m_runPositions, width)) {
        // One glyph per character with the font's own advances: the same
        // placement drawText gives a text without kerning, and the PDF
        // keeps the characters, so the printout's text can be searched and
        // copied.
        if (m_runGlyphs.isEmpty())
            return;
        const double x = h == HAlign::Left ? r.left : r.left + (room - width) / 2;
        QGlyphRun run;
        run.setRawFont(m_rawFont);
        run.setGlyphIndexes(m_runGlyphs);
        run.setPositions(m_runPositions);
        m_painter.drawGlyphRun(QPointF(x, y), run);
        return;
    }
    // A text that fits even in the widest characters needs no measuring
    // when it is placed at the left.
    const bool surelyFits = h == HAlign::Left && s.size() * m_maxCharWidth <= room;
    width = surelyFits ? 0 : advance(text, s);
    if (width > room) {
        // Clipped to the cell: the longest start of the text that fits (no
        // clip region per cell keeps a long list small and quick).
        qsizetype lo = 0, hi = s.size();
        while (lo < hi) {
            qsizetype mid = (lo + hi + 1) / 2;
            if (m_metrics->horizontalAdvance(s.left(mid)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        s.truncate(lo);
        width = m_metrics->horizontalAdvance(s);
    }
    const double x = h == HAlign::Left ? r.left : r.left + (room - width) / 2;
    m_painter.drawText(QPointF(x, y), s);
}

}  // namespace kinfold::printing::ui
