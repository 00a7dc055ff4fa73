// The window's pictures, drawn here with QPainter so that nothing is loaded from outside: the
// binoculars of the search button, the yellow question mark of the help button, the window icon
// and the frames of the find animation. REQUIRES: a QGuiApplication exists.
#ifndef TOLKAR_UI_PICTURES_H_
#define TOLKAR_UI_PICTURES_H_

#include <QIcon>
#include <initializer_list>

class QPainter;

namespace tolkar {

// 16 x 16 binoculars (also drawn at 32 x 32 for high-density screens).
QIcon BinocularsIcon();
// 16 x 16 yellow question mark (also at 32 x 32).
QIcon QuestionMarkIcon();
// The program's icon at 16, 32, 48 and 64 pixels: an open book under a magnifying glass.
QIcon WindowIcon();

// An icon of the pictures `draw` makes on the 16-unit grid, one at each of `sizes` (square, in
// pixels), each drawn the first time a request needs it: for a request, Qt's pixmap icon picks
// the smallest picture at least as large, else the largest, and that is the one drawn.
QIcon DrawnIcon(std::initializer_list<int> sizes, void (*draw)(QPainter&));

// The number of frames of the find animation; frames are 0-based.
inline constexpr int kFindFrameCount = 8;

// Draws frame `frame` (0 .. kFindFrameCount - 1) of the find animation into a square of `size`
// pixels at the painter's origin: a sheet of paper and a magnifying glass that circles over it,
// one eighth of a turn per frame.
void DrawFindFrame(QPainter& painter, int frame, int size);

}  // namespace tolkar

#endif  // TOLKAR_UI_PICTURES_H_
