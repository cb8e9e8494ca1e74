// "Chart Setup" and "Report Setup...", thin on the rules of
// printing/setuprules.h, and the font choice shared by both.  Controls are
// found by object names made of their ids ("edit4002", "radio400", ...).
#pragma once

#include <QDialog>

#include "app/profile.h"
#include "printing/printsettings.h"
#include "printing/setuprules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kinfold::printing::ui {

// choosefont: Qt's font dialog on PrintFont and PrintPointSize (scalable
// fonts), owned by `owner`.  A size left at 0 becomes 12 points.  True when
// a font was chosen.
bool choosefont(QWidget* owner, PrintSettings& settings);

// "Chart Setup" ("SC_PAGESETUP").  Accepted: requestCode() is the request
// to post (404 or 405) and the settings' ChartLevelLimit is set.
class ChartSetupDialog : public QDialog {
    Q_OBJECT
public:
    ChartSetupDialog(QWidget* owner, app::Profile& profile, PrintSettings& settings);
    int requestCode() const { return m_request; }
    ChartSetupState state() const;

protected:
    void accept() override;

private:
    void updateEnabled();

    app::Profile& m_profile;
    PrintSettings& m_settings;
    int m_request = 0;
    QLineEdit* m_title;
    QRadioButton* m_individual;
    QRadioButton* m_family;
    QRadioButton* m_all;
    QRadioButton* m_part;
    QLabel* m_levelLabel;
    QLineEdit* m_level;
    QLabel* m_perChartLabel;
    QLineEdit* m_perChart;
    QCheckBox* m_date;
    QCheckBox* m_time;
};

// "Report Setup..." ("SC_REPORTSETUP"), centred on the screen.  Accepted or
// not, reportCode() is 101, 102, 103 or 0.
class ReportSetupDialog : public QDialog {
    Q_OBJECT
public:
    ReportSetupDialog(QWidget* owner, app::Profile& profile, PrintSettings& settings, bool browseWindowOpen);
    int reportCode() const { return m_code; }

protected:
    void accept() override;

private:
    app::Profile& m_profile;
    PrintSettings& m_settings;
    bool m_browseOpen;
    int m_code = kReportNone;
    QLineEdit* m_title;
    QRadioButton* m_individual;
    QRadioButton* m_groupSheet;
    QRadioButton* m_browse;
};

}  // namespace kinfold::printing::ui
