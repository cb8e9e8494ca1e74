// A PDF file as the target of a printout: the writer with its page (A4 or
// Letter, half-inch margins where a printer could not print) and a canvas
// on it.
#pragma once

#include <QPdfWriter>
#include <QString>

#include <memory>

#include "printing/ui/qtcanvas.h"

namespace kinfold::printing::ui {

class PdfOutput {
public:
    // `landscape` turns the page (the browse list's thirteen columns).
    explicit PdfOutput(const QString& path, bool landscape = false);
    QtCanvas& canvas() { return *m_canvas; }

private:
    QPdfWriter m_writer;
    std::unique_ptr<QtCanvas> m_canvas;
};

// The page size of the system's locale: Letter in the United States and
// Canada, A4 elsewhere.
QPageSize localPageSize();

}  // namespace kinfold::printing::ui
