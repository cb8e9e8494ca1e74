// A PDF file as the target of a printout.
#include "printing/ui/pdfoutput.h"

#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>

namespace kinfold::printing::ui {

QPageSize localPageSize()
{
    const QLocale::Territory t = QLocale::system().territory();
    return t == QLocale::UnitedStates || t == QLocale::Canada ? QPageSize(QPageSize::Letter)
                                                              : QPageSize(QPageSize::A4);
}

PdfOutput::PdfOutput(const QString& path, bool landscape) : m_writer(path)
{
    m_writer.setCreator(QStringLiteral("Kinfold"));
    m_writer.setTitle(QStringLiteral("KINFOLD"));
    // Set before the canvas is made, because QtCanvas takes its scale from the device in its
    // constructor: 1200 / 300 gives 4 device pixels per canvas unit.
    m_writer.setResolution(1200);
    m_writer.setPageLayout(QPageLayout(localPageSize(),
                                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                       QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter));
    // The canvas keeps a pointer to m_writer, which is declared first and so outlives it. The path
    // lets endDoc check the file's size and abortDoc remove it.
    m_canvas = std::make_unique<QtCanvas>(&m_writer, nullptr, path);
}

}  // namespace kinfold::printing::ui
