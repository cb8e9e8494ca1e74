// The family catalogue dialogs.
#include "shell/cataloguedialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/catalogue.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

namespace {

// Builds the modal dialogs of the family catalogue: one asks for a family name, one offers a list
// of families, one picks a directory. The two dialog classes share a helper that wires OK and
// Cancel to the dialog's accept and reject slots. A name typed by the user goes through an
// optional callback that decides whether the dialog ends, while the family list and the directory
// chooser only hand back what was chosen. An empty text or an empty optional tells the caller that
// there is no choice.
QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("button1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("button2");
    // QDialog::accept is virtual, so this connection also reaches an override such as
    // FamilyNameDialog::accept, where the name is judged before the dialog ends.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

FamilyNameDialog::FamilyNameDialog(QWidget* owner, Mode mode) : QDialog(owner)
{
    setObjectName("SC_NEWDATABASE");
    setWindowTitle(mode == Mode::NewFamily ? tr("New Family Database") : tr("Family Database"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("edit4002");
    m_edit->setMaxLength(app::kFamilyNameMax);
    m_edit->setMinimumWidth(280);
    auto* label = new QLabel(tr("&Family Name:"), this);
    label->setBuddy(m_edit);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(label, m_edit);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
    setSizeGripEnabled(false);
    adjustSize();
    setFixedSize(sizeHint());
    CentreWindow(this);
}

QString FamilyNameDialog::name() const
{
    return m_edit->text();
}

// Without an onOk callback every name is accepted, even an empty one. For Stay neither branch
// runs, so the dialog remains open with the typed text intact. The calls are qualified with
// QDialog because a plain accept() would call this override again.
void FamilyNameDialog::accept()
{
    Verdict v = onOk ? onOk(name()) : Verdict::Accept;
    if (v == Verdict::Accept)
        QDialog::accept();
    if (v == Verdict::Reject)
        QDialog::reject();
}

OpenFamilyDialog::OpenFamilyDialog(QWidget* owner, const QStringList& families, const QString& current)
    : QDialog(owner)
{
    setObjectName("SC_OPENDATABASE");
    setWindowTitle(tr("Open Family Database"));
    auto* text = new QLabel(tr("Highlight the family database you would like to open and click "
                               "on the OK button."),
                            this);
    text->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName("list1001");
    m_list->setSortingEnabled(true);
    m_list->addItems(families);
    m_list->setMinimumSize(300, 180);
    // A double click opens the line; Enter reaches OK, the default button.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Searches the list's own rows, not `families`, because sorting may have moved the names: with
    // "Smith" and "Adams" given and "SMITH" current, row 1 is selected. An empty or unlisted
    // `current` selects nothing here.
    for (int i = 0; i < m_list->count(); ++i) {
        if (!current.isEmpty() && m_list->item(i)->text().compare(current, Qt::CaseInsensitive) == 0) {
            m_list->setCurrentRow(i);
            break;
        }
    }
    m_list->setFocus();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(text);
    layout->addWidget(m_list, 1);
    layout->addWidget(okCancel(this));
    resize(360, 300);
    CentreWindow(this);
}

// OK can be pressed with no line selected, so a caller has to expect an empty string even after
// the dialog was accepted.
QString OpenFamilyDialog::selected() const
{
    const auto items = m_list->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

std::optional<std::string> chooseDirectoryDialog(QWidget* owner, const std::string& start)
{
    QFileDialog dialog(owner, QObject::tr("Select a Directory"), QString::fromStdString(start));
    dialog.setObjectName("SC_SAVEDIRECTORY");
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The layout and the tree view adjusted below exist only in Qt's own dialog, so this option
    // has to be set before they are looked up.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::LookIn, QObject::tr("Directories:"));
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("OK"));
    // A new family usually wants a new folder: the chooser may make one.
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* hint = new QLabel(
            QObject::tr("Select the directory where KINFOLD should create the database files."), &dialog);
        hint->setObjectName("directoryHint");
        // The row index equals the present row count, so the hint lands in a new row below
        // everything else and spans all columns.
        grid->addWidget(hint, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Columns sized to what they show, the names taking the rest.
    if (auto* tree = dialog.findChild<QTreeView*>()) {
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Must follow the call for all sections, which would otherwise overwrite the mode of
        // column 0.
        tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    dialog.resize(700, 440);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return app::withTrailingSlash(chosen.first().toStdString());
}

}  // namespace kinfold::shell
