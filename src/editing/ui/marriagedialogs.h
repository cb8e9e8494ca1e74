// The two modal dialogs of the link rules: "Marriage Data" (the date and
// place of a new marriage) and "Spouse List" (the other parent chosen among
// a new parent's marriages), and the link-dialog interface answered with
// them.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "editing/linkdialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace kinfold::editing::ui {

// "SC_MARRIAGEPROMPT": edits 3006 "Date:" and 3007 "Place:", OK 1, Cancel 2.
class MarriagePromptDialog : public QDialog {
    Q_OBJECT
public:
    explicit MarriagePromptDialog(QWidget* owner);
    // OK: the two edits copied out (true); Cancel: nothing (false).
    bool ask(std::string& date, std::string& place);
};

// "SC_SELMARRIAGE": text 4002, list 3017 of the parent's spouses, OK 1,
// Cancel 2.
class SelectMarriageDialog : public QDialog {
    Q_OBJECT
public:
    SelectMarriageDialog(QWidget* owner, SpouseListArea& area);
    // The chosen spouse's id with the area rewritten, or -1.
    IndividualId result() const { return m_result; }
    QListWidget* list() const { return m_list; }

    void accept() override;

private:
    SpouseListArea& m_area;
    FamilyList m_lines;
    QListWidget* m_list;
    IndividualId m_result = genealogy::kNoIndividual;
};

// The link rules' questions asked with these dialogs, owned by `owner`.
// `beforeAsking` runs first, so the windows show the state the question is
// about.
class DialogLinkQuestions final : public LinkDialogs {
public:
    explicit DialogLinkQuestions(QWidget* owner) : m_owner(owner) {}
    bool marriagePrompt(std::string& date, std::string& place) override;
    IndividualId selectMarriage(SpouseListArea& area) override;

    std::function<void()> beforeAsking;

private:
    QWidget* m_owner;
};

// Stored text for the screen: UTF-8 as it is, Windows-1252 of old databases
// converted.
QString displayString(std::string_view stored);

}  // namespace kinfold::editing::ui
