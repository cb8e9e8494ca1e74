// Control texts to and from text blocks.
#include "editing/ui/itemtext.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace kinfold::editing::ui {

namespace {

constexpr const char* kControlId = "controlId";

// A null `w` fails each cast in turn, so a control that was not found reads as the empty string,
// as does a widget of a kind not tried here.
QString textOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return {};
}

}  // namespace

QWidget* dialogItem(QWidget* dialog, int id)
{
    if (!dialog)
        return nullptr;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        QVariant v = w->property(kControlId);
        // A widget that was never given an id has no such property. The isValid() test keeps it
        // out of a search for id 0, which its toInt() would otherwise match. The search covers
        // nested widgets too, such as the buttons inside a group box.
        if (v.isValid() && v.toInt() == id)
            return w;
    }
    return nullptr;
}

void setControlId(QWidget* control, int id)
{
    control->setProperty(kControlId, id);
}

int controlIdOf(const QWidget* control)
{
    QVariant v = control ? control->property(kControlId) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

genealogy::TextBlock& GetItemText(QWidget* dialog, genealogy::TextBlock& block, int id)
{
    QByteArray text = textOf(dialogItem(dialog, id)).toUtf8();
    return genealogy::SetTextHandle(block, std::string_view(text.constData(), size_t(text.size())));
}

void SetItemText(QWidget* dialog, const genealogy::TextBlock& block, int id)
{
    QWidget* w = dialogItem(dialog, id);
    std::string_view s = block.str();
    QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
    // The block's text goes only to edits and labels. A missing control is passed over, and so is
    // a button, although textOf() can read one.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(text);
}

}  // namespace kinfold::editing::ui
