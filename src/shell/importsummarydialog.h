// The window that follows an import when the file held something the family
// tables did not take: what was not stored, by kind and count, as text the
// user can read, select and copy.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace kinfold::shell {

class ImportSummaryDialog : public QDialog {
    Q_OBJECT
public:
    // `text`: one line per kind (the core's import report).
    ImportSummaryDialog(QWidget* owner, const QString& text);

    // Shows the window modally over `owner` until the user closes it.
    static void showSummary(QWidget* owner, const QString& text);

private:
    QPlainTextEdit* m_text;
};

}  // namespace kinfold::shell
