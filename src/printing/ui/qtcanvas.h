// The canvas on a QPainter: a QPrinter (the system's printers) or a PDF
// file.  The layout sees a page of kCanvasDpi units per inch whatever the
// device's resolution; the canvas scales its window and viewport mapping
// onto the device, so fonts and lines scale with it.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

#include "printing/canvas.h"

class QPagedPaintDevice;
class QPrinter;

namespace kinfold::printing::ui {

// The resolution the layout works in: that of the laser printers the
// charts' coordinate range was made for.
inline constexpr int kCanvasDpi = 300;

class QtCanvas final : public Canvas {
public:
    // Paints on `device`, whose page layout is already set.  `printer` is
    // the same device when it is a printer (abortDoc then tells it);
    // `outputFile` a PDF file that abortDoc removes.
    QtCanvas(QPagedPaintDevice* device, QPrinter* printer = nullptr, QString outputFile = {});
    ~QtCanvas() override;

    DeviceInfo device() const override;
    bool startDoc(std::string_view name) override;
    bool startPage() override;
    int endPage() override;
    bool endDoc() override;
    void abortDoc() override;

    void selectFont(const FontFace& face, int height) override;
    TextMetrics metrics() const override;
    Size textExtent(std::string_view text) const override;

    void setMapping(Point windowOrigin, Size windowExtent, Point viewportOrigin,
                    Size viewportExtent) override;
    void resetMapping() override;

    void moveTo(Point p) override;
    void lineTo(Point p) override;
    void textAtCurrent(std::string_view text) override;
    void textOut(Point p, std::string_view text, HAlign h, VAlign v) override;
    void textInRect(const Rect& r, std::string_view text, HAlign h) override;

    // What went wrong when startDoc or endDoc failed.
    QString errorText() const { return m_error; }

private:
    void applyMapping();
    // The advance of a text in the selected font; short texts (labels,
    // names, dates) are remembered until the font changes, as the layout
    // measures most of them more than once.
    double advance(std::string_view text, const QString& s) const;
    // Draws a single line of text at baseline `origin` as a glyph run of
    // the selected font, clipped to `room` units, without shaping it.
    // Returns false, having drawn nothing, for a text the raw font cannot
    // show character for character (missing glyphs, marks, scripts that
    // need shaping); the caller then draws it with drawText.  `width` is
    // the advance of what is drawn (of the whole text when it fits).
    bool glyphsFor(const QString& s, double room, QList<quint32>& glyphs, QList<QPointF>& positions,
                   double& width);

    struct Glyph {
        quint32 index = 0;
        double advance = 0;
    };

    QPagedPaintDevice* m_device;
    QPrinter* m_printer;
    QString m_outputFile;
    QPainter m_painter;
    double m_scale = 1.0;  // device pixels per canvas unit
    int m_pages = 0;
    QFont m_font;
    std::unique_ptr<QFontMetricsF> m_metrics;
    double m_maxCharWidth = 1;
    mutable std::unordered_map<std::string, double> m_advances;
    // The selected font as a raw font, and its glyphs by character,
    // filled as characters are met; both reset when the font changes.
    // A glyph index of 0 marks a character the fast path refuses.
    QRawFont m_rawFont;
    bool m_rawUsable = false;
    std::unordered_map<char16_t, Glyph> m_glyphs;
    QList<quint32> m_runGlyphs;
    QList<QPointF> m_runPositions;
    Point m_cp;
    Point m_windowOrigin{0, 0};
    Size m_windowExtent{1, 1};
    Point m_viewportOrigin{0, 0};
    Size m_viewportExtent{1, 1};
    QString m_error;
};

}  // namespace kinfold::printing::ui
