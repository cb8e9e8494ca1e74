// The transfer of text between a dialog's controls and text blocks, the
// form record fields are held in.  A control is found by its control id,
// kept in the widget's "controlId" property.
#pragma once

#include "genealogy/recordbuffer.h"

class QWidget;

namespace kinfold::editing::ui {

// The control of `dialog` with control id `id`, or nullptr.
QWidget* dialogItem(QWidget* dialog, int id);

// Gives `control` the control id `id`.
void setControlId(QWidget* control, int id);
// The control id of `control`, or -1.
int controlIdOf(const QWidget* control);

// Copies the control's text into `block`, resized to its length + 2
// (zero-filled); a missing control gives the empty string.  Returns the
// block.
genealogy::TextBlock& GetItemText(QWidget* dialog, genealogy::TextBlock& block, int id);

// Sets the control's text to the block's string.
void SetItemText(QWidget* dialog, const genealogy::TextBlock& block, int id);

}  // namespace kinfold::editing::ui
