// The cursor shown while an individual is dragged from a box, a list line or
// the pick list: an arrow carrying a small name card.
#include "editing/ui/dragcursor.h"

#include <QPixmap>

namespace kinfold::editing::ui {

namespace {

// 32 x 32, three colours: transparent, black outline, white fill.
const char* const kDragCursorImage[] = {"32 32 3 1",
                                        "  c None",
                                        "# c #000000",
                                        "o c #FFFFFF",
                                        "#                               ",
                                        "##                              ",
                                        "#o#                             ",
                                        "#oo#                            ",
                                        "#ooo#                           ",
                                        "#oooo#                          ",
                                        "#ooooo#                         ",
                                        "#oooooo#                        ",
                                        "#ooooooo#                       ",
                                        "#oooooooo#                      ",
                                        "#ooooo#####                     ",
                                        "#oo#oo#                         ",
                                        "#o# #oo#                        ",
                                        "##  #oo#                        ",
                                        "#    #oo#                       ",
                                        "     #oo#                       ",
                                        "      ##                        ",
                                        "            ##################  ",
                                        "            #oooooooooooooooo#  ",
                                        "            #oo##oooooooooooo#  ",
                                        "            #oo##oo#########o#  ",
                                        "            #o####ooooooooooo#  ",
                                        "            #o#oo#o#######ooo#  ",
                                        "            #oooooooooooooooo#  ",
                                        "            #oooooooooooooooo#  ",
                                        "            #o##############o#  ",
                                        "            #oooooooooooooooo#  ",
                                        "            #oooooooooooooooo#  ",
                                        "            ##################  ",
                                        "                                ",
                                        "                                ",
                                        "                                "};

}  // namespace

// Must first be called after the application object exists, because the picture is a QPixmap and
// Qt cannot create one before that. Later calls reuse the cursor built then, so starting a drag
// does not parse the image again.
QCursor dragCursor()
{
    // Being local to the function, the static is built on the first call and not during program
    // start-up, when there is no application object yet. The hot spot 0, 0 is the image's top-left
    // pixel, which is the tip of the arrow, so the point that counts as the mouse position is the
    // one the arrow shows. Left out, the hot spot would default to the middle of the 32 x 32
    // image, at 16, 16, a transparent pixel just above the card. A redrawn image must keep the tip
    // in that corner or change these two numbers.
    static const QCursor cursor(QPixmap(kDragCursorImage), 0, 0);
    // Returned by value, but QCursor shares its data implicitly, so the copy is cheap and a caller
    // that assigns to its own copy leaves the static one unchanged.
    return cursor;
}

}  // namespace kinfold::editing::ui
