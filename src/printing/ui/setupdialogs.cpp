// "Chart Setup", "Report Setup..." and the font choice.
#include "printing/ui/setupdialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kinfold::printing::ui {

namespace {

// Converts the UTF-8 text of the settings and setup states for Qt; toStdString() makes the
// opposite trip when the dialogs are read back.
QString qstr(const std::string& s)
{
    return QString::fromStdString(s);
}

// Gives a control its object name and hands the same pointer back with its own type, so that
// creating, naming and storing it fit in one expression. The number follows the kind without a
// separator.
template <class W>
W* named(W* w, int id, const char* kind)
{
    w->setObjectName(QString::fromLatin1(kind) + QString::number(id));
    return w;
}

// Builds the font the dialog opens on; an empty face keeps the application's default family.
QFont fontOf(const PrintSettings& s)
{
    QFont f;
    if (!s.font.face.empty())
        f.setFamily(qstr(s.font.face));
    // pointSize counts tenths of a point and the division drops the fraction, so 125 opens as 12.
    // The floor of 1 matters because Qt refuses a point size of zero or less.
    f.setPointSize(std::max(1, s.pointSize / 10));
    // A weight outside Qt's named range is pulled to its nearer end, so 950 becomes 900.
    f.setWeight(QFont::Weight(std::clamp(s.font.weight, 100, 900)));
    f.setItalic(s.font.italic);
    f.setUnderline(s.font.underline);
    f.setStrikeOut(s.font.strikeOut);
    return f;
}

}  // namespace

// Edits `s` in place. After a cancel the face, weight, style and height stay as they were.
bool choosefont(QWidget* owner, PrintSettings& s)
{
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, fontOf(s), owner, QObject::tr("Font"),
                                   QFontDialog::ScalableFonts | QFontDialog::DontUseNativeDialog);
    if (ok) {
        s.font.face = f.family().toStdString();
        s.font.weight = f.weight();
        s.font.italic = f.italic();
        s.font.underline = f.underline();
        s.font.strikeOut = f.strikeOut();
        // QFont reports -1 when its size was set in pixels; that is stored as 0 and replaced by
        // the default below.
        s.pointSize = f.pointSize() > 0 ? f.pointSize() * 10 : 0;
        // The height the font has on the screen it was chosen on, negative:
        // a character height, as the browse list converts it.
        const int dpi = owner && owner->screen() ? int(owner->screen()->logicalDotsPerInchY()) : 96;
        // Whole-number arithmetic from left to right: 120 tenths at 96 dpi give 12 * 96 / 72 = 16,
        // stored as -16.
        s.font.height = -(s.pointSize / 10 * dpi / 72);
    }
    // Outside the `ok` branch on purpose of the result: a size of 0 is replaced after a cancel
    // too.
    if (s.pointSize == 0)
        s.pointSize = kDefaultPointSize;
    return ok;
}

// Keeps references to the profile and the settings, so both must outlive the dialog. The title,
// the per-chart count and the two check boxes open with what openChartSetup() returns; the level
// field opens empty.
ChartSetupDialog::ChartSetupDialog(QWidget* owner, app::Profile& profile, PrintSettings& settings)
    : QDialog(owner), m_profile(profile), m_settings(settings)
{
    setObjectName("SC_PAGESETUP");
    setWindowTitle(tr("Chart Setup"));
    const ChartSetupState st = openChartSetup(profile);

    m_title = named(new QLineEdit(qstr(st.title), this), kCtlTitle, "edit");
    // Text already in the field is cut to the limit as well, so a longer title opens shortened.
    m_title->setMaxLength(int(kTitleLimit));
    m_individual = named(new QRadioButton(tr("Individual"), this), kCtlIndividual, "radio");
    m_family = named(new QRadioButton(tr("Immediate Family"), this), kCtlImmediateFamily, "radio");
    m_all = named(new QRadioButton(tr("All"), this), kCtlAll, "radio");
    m_part = named(new QRadioButton(tr("Part"), this), kCtlPart, "radio");
    m_levelLabel = named(new QLabel(tr("Level:"), this), kCtlLevelLabel, "label");
    m_level = named(new QLineEdit(this), kCtlLevelEdit, "edit");
    m_level->setMaxLength(5);
    m_perChartLabel = new QLabel(tr("# Per Chart:"), this);
    m_perChart = named(new QLineEdit(qstr(st.perChart), this), kCtlPerChart, "edit");
    m_perChart->setMaxLength(5);
    m_date = named(new QCheckBox(tr("Include Date"), this), kCtlIncludeDate, "check");
    m_time = named(new QCheckBox(tr("Include Time"), this), kCtlIncludeTime, "check");
    m_date->setChecked(st.includeDate);
    m_time->setChecked(st.includeTime);
    auto* fonts = named(new QPushButton(tr("Fonts..."), this), kCtlFonts, "button");

    // Two explicit groups keep the pairs independent. All four radio buttons still have the dialog
    // as parent here, and Qt makes ungrouped siblings exclusive, so without the groups checking
    // "All" below would uncheck "Individual".
    auto* type = new QButtonGroup(this);
    type->addButton(m_individual);
    type->addButton(m_family);
    auto* generations = new QButtonGroup(this);
    generations->addButton(m_all);
    generations->addButton(m_part);
    m_individual->setChecked(true);
    m_all->setChecked(true);

    auto* titleRow = new QFormLayout;
    titleRow->addRow(tr("Title:"), m_title);
    auto* typeBox = new QGroupBox(tr("Chart"), this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    typeLayout->addWidget(m_individual);
    typeLayout->addWidget(m_family);
    auto* genBox = new QGroupBox(tr("Generations"), this);
    auto* genLayout = new QVBoxLayout(genBox);
    genLayout->addWidget(m_all);
    auto* partRow = new QHBoxLayout;
    partRow->addWidget(m_part);
    partRow->addWidget(m_levelLabel);
    partRow->addWidget(m_level);
    genLayout->addLayout(partRow);
    auto* perRow = new QHBoxLayout;
    perRow->addWidget(m_perChartLabel);
    perRow->addWidget(m_perChart);
    genLayout->addLayout(perRow);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(typeBox);
    boxes->addWidget(genBox);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_date);
    checks->addWidget(m_time);
    checks->addStretch();
    checks->addWidget(fonts);
    // Qt orders these buttons by platform convention, so the object names, not the positions,
    // identify them.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("button1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("button2");
    // The layouts built above have no parent until they are added here; the dialog's layout then
    // takes them over.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titleRow);
    layout->addLayout(boxes);
    layout->addLayout(checks);
    layout->addWidget(buttons);

    // Connected only after the opening choices are set, so updateEnabled() first runs from the
    // explicit call below, with every control in place. A switch within a pair fires toggled for
    // both buttons; the second run does no harm, as the result depends only on the current state.
    for (QRadioButton* b : {m_individual, m_family, m_all, m_part})
        connect(b, &QRadioButton::toggled, this, &ChartSetupDialog::updateEnabled);
    // The font goes straight into the settings, so it stays chosen even when the setup dialog is
    // cancelled afterwards.
    connect(fonts, &QPushButton::clicked, this, [this] { choosefont(this, m_settings); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ChartSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChartSetupDialog::reject);
    updateEnabled();
}

// Takes a snapshot of the controls, with the texts as typed. "Immediate Family" and "All" have no
// field of their own: they are `individual` and `part` being false.
ChartSetupState ChartSetupDialog::state() const
{
    ChartSetupState st;
    st.title = m_title->text().toStdString();
    st.individual = m_individual->isChecked();
    st.part = m_part->isChecked();
    st.level = m_level->text().toStdString();
    st.perChart = m_perChart->text().toStdString();
    st.includeDate = m_date->isChecked();
    st.includeTime = m_time->isChecked();
    return st;
}

// Derives the enabled states from a fresh state(), so the rules stay in ChartSetupState. Disabling
// a control does not empty or uncheck it, and state() still reports its content.
void ChartSetupDialog::updateEnabled()
{
    const ChartSetupState st = state();
    // The list type is spelled out because the pointers have different classes, from which no
    // common element type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_all, m_part, m_perChart, m_perChartLabel})
        w->setEnabled(st.generationsEnabled());
    m_levelLabel->setEnabled(st.levelEnabled());
    m_level->setEnabled(st.levelEnabled());
}

// The request is worked out before QDialog::accept() closes the dialog and emits its signals, so a
// listener already finds it in requestCode(). After a cancel it stays 0.
void ChartSetupDialog::accept()
{
    m_request = acceptChartSetup(state(), m_profile, m_settings.chartLevelLimit);
    QDialog::accept();
}

// `browseWindowOpen` is used twice: to build the opening state, and kept so that accept() judges
// the choice by the same value. The profile and the settings are held by reference and must
// outlive the dialog.
ReportSetupDialog::ReportSetupDialog(QWidget* owner, app::Profile& profile, PrintSettings& settings,
                                     bool browseWindowOpen)
    : QDialog(owner), m_profile(profile), m_settings(settings), m_browseOpen(browseWindowOpen)
{
    setObjectName("SC_REPORTSETUP");
    setWindowTitle(tr("Report Setup..."));
    const ReportSetupState st = openReportSetup(profile, browseWindowOpen);
    m_title = named(new QLineEdit(qstr(st.title), this), kCtlTitle, "edit");
    m_title->setMaxLength(int(kTitleLimit));
    m_individual = named(new QRadioButton(tr("Individual"), this), kCtlIndividual, "radio");
    m_groupSheet = named(new QRadioButton(tr("Group Sheet"), this), kCtlGroupSheet, "radio");
    m_browse = named(new QRadioButton(tr("Browse List"), this), kCtlBrowseList, "radio");
    // These three buttons need no button group: they share one parent throughout, first the dialog
    // and then the "Report" box, so Qt keeps them exclusive.
    m_individual->setChecked(true);
    m_browse->setEnabled(st.browseAvailable);
    auto* fonts = named(new QPushButton(tr("Fonts..."), this), kCtlFonts, "button");

    auto* titleRow = new QFormLayout;
    titleRow->addRow(tr("Title:"), m_title);
    auto* kindBox = new QGroupBox(tr("Report"), this);
    auto* kinds = new QVBoxLayout(kindBox);
    kinds->addWidget(m_individual);
    kinds->addWidget(m_groupSheet);
    kinds->addWidget(m_browse);
    auto* row = new QHBoxLayout;
    row->addWidget(kindBox);
    row->addWidget(fonts, 0, Qt::AlignTop);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("button1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("button2");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(titleRow);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(fonts, &QPushButton::clicked, this, [this] { choosefont(this, m_settings); });
    connect(buttons, &QDialogButtonBox::accepted, this, &ReportSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReportSetupDialog::reject);

    // The size must be settled first, since the centring below uses rect().
    adjustSize();
    // Without an owner the primary screen serves, and without any screen the dialog is not moved.
    // A 1920 x 1080 area at the origin has its centre at (959, 539) and a 400 x 300 dialog at
    // (199, 149), so the dialog goes to (760, 390).
    if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Turns the checked button into its control id, or 0 when none is checked, and lets
// acceptReportSetup() derive the code. That happens before the dialog closes; a cancel leaves
// kReportNone.
void ReportSetupDialog::accept()
{
    ReportSetupState st;
    st.title = m_title->text().toStdString();
    st.browseAvailable = m_browseOpen;
    st.choice = m_browse->isChecked()       ? kCtlBrowseList
                : m_groupSheet->isChecked() ? kCtlGroupSheet
                : m_individual->isChecked() ? kCtlIndividual
                                            : 0;
    m_code = acceptReportSetup(st, m_profile);
    QDialog::accept();
}

}  // namespace kinfold::printing::ui
