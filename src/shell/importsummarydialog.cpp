// The import summary window.
#include "shell/importsummarydialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/uiutil.h"

namespace kinfold::shell {

// Shows the import report in a read-only, wrapping text field with Copy and OK buttons;
// showSummary builds the window, runs it and returns when the user closes it.
ImportSummaryDialog::ImportSummaryDialog(QWidget* owner, const QString& text) : QDialog(owner)
{
    setObjectName("SC_IMPORTSUMMARY");
    setWindowTitle(tr("Import Summary"));
    auto* label = new QLabel(tr("Not everything in the file was stored:"), this);
    m_text = new QPlainTextEdit(text, this);
    m_text->setObjectName("summaryText");
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setMinimumSize(460, 180);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(tr("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName("buttonCopy");
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("button1");
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    // Copies the whole report whatever part is selected, and leaves the window open, since an
    // ActionRole button does not close it.
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_text->toPlainText()); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Sized before it is centred, so that the position is worked out from the final size.
    adjustSize();
    CentreWindow(this);
}

void ImportSummaryDialog::showSummary(QWidget* owner, const QString& text)
{
    ImportSummaryDialog dialog(owner, text);
    // The result is ignored: OK and Escape both merely end the reading.
    dialog.exec();
}

}  // namespace kinfold::shell
