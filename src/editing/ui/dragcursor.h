// The program's drag cursor ("KINCURSOR"): shown while an individual is
// dragged towards a box of the family view.
#pragma once

#include <QCursor>

namespace kinfold::editing::ui {

QCursor dragCursor();

}  // namespace kinfold::editing::ui
