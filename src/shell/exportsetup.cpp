// The Export set-up dialog.
#include "shell/exportsetup.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "editing/familyview.h"
#include "editing/ui/itemtext.h"
#include "gedcom/export.h"
#include "genealogy/strings.h"
#include "shell/uiutil.h"

namespace kinfold::shell {

namespace {
// Asks how much of the centre individual's family tree to export and reduces the answer to one
// number, where 0 means no export. ExportSetup first makes sure that an individual is in the box,
// then runs the dialog modally and reads the limit from its controls after OK. Inside the dialog,
// the "Part" button's toggling decides whether a level can be typed.
constexpr int kAll = 4007;
constexpr int kPart = 4008;
constexpr int kLevelEdit = 4009;
constexpr int kLevelLabel = 4010;
}  // namespace

ExportSetupDialog::ExportSetupDialog(QWidget* owner) : QDialog(owner)
{
    setObjectName("SC_EXPORTSETUP");
    setWindowTitle(tr("Export"));
    auto* group = new QGroupBox(tr("Generations"), this);
    m_all = new QRadioButton(tr("&All"), group);
    m_part = new QRadioButton(tr("&Part"), group);
    m_levelLabel = new QLabel(tr("&Level:"), group);
    m_level = new QLineEdit(group);
    m_all->setObjectName("button4007");
    m_part->setObjectName("button4008");
    m_level->setObjectName("edit4009");
    m_levelLabel->setObjectName("text4010");
    editing::ui::setControlId(m_all, kAll);
    editing::ui::setControlId(m_part, kPart);
    editing::ui::setControlId(m_level, kLevelEdit);
    editing::ui::setControlId(m_levelLabel, kLevelLabel);
    // The pattern also matches an empty text and numbers up to 99999, so limit() still has to
    // check the value.
    m_levelLabel->setBuddy(m_level);
    // A generations count: digits only, five at most.
    m_level->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), m_level));
    m_level->setMaxLength(5);
    m_level->setFixedWidth(fontMetrics().horizontalAdvance("000000") + 12);

    auto* level = new QHBoxLayout;
    level->addSpacing(22);
    level->addWidget(m_levelLabel);
    level->addWidget(m_level);
    level->addStretch(1);
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addWidget(m_all);
    inGroup->addWidget(m_part);
    inGroup->addLayout(level);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("button1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("button2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(16);
    layout->addWidget(group, 1);
    layout->addWidget(buttons, 0, Qt::AlignTop);

    connect(m_part, &QRadioButton::toggled, this, &ExportSetupDialog::partToggled);
    m_all->setChecked(true);
    // "Part" was never checked, so checking "All" does not make it emit toggled; this direct call
    // is what disables the level controls at the start.
    partToggled(false);
    adjustSize();
    setFixedSize(sizeHint());
}

void ExportSetupDialog::partToggled(bool part)
{
    m_levelLabel->setEnabled(part);
    m_level->setEnabled(part);
    // Focus moves only after the edit is enabled, since a disabled widget cannot take it.
    if (part)
        m_level->setFocus();
}

unsigned ExportSetupDialog::limit() const
{
    if (m_all->isChecked())
        return gedcom::kAllGenerations;
    bool ok = false;
    unsigned level = m_level->text().trimmed().toUInt(&ok);
    // "12" gives 12 and "65535" is still taken, but "65536" gives 0, as does an empty text, for
    // which the conversion fails.
    return ok && level <= 65535 ? level : 0;
}

// A result of 0 covers a missing individual, Cancel and an unusable level alike, so the caller
// cannot tell them apart; only the first shows a message here.
unsigned ExportSetup(QWidget* owner)
{
    if (!editing::familyView().box(editing::kIndividualBox).holdsIndividual()) {
        MessageBoxId(owner, genealogy::kMsgSelectIndividual, genealogy::kMsgCaptionWarning,
                     MbOk | MbIconExclamation);
        return 0;
    }
    ExportSetupDialog dialog(owner);
    CentreWindow(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    return dialog.limit();
}

}  // namespace kinfold::shell
