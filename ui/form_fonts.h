// The forms' fonts. The forms name Windows faces ("Book Antiqua",
// "Century Schoolbook", "Baskerville Old Face", "Courier New") that other
// systems often lack. Each has stand-ins of like shape and widths, tried
// in turn, before the system's face of its kind. A button caption that is
// still wider than its button is drawn a size smaller rather than clipped.
#pragma once

#include <QFont>

#include <functional>

class QPushButton;

namespace kt42r::ui {

// The named face, or its first stand-in found; the caller sets the size.
QFont form_font(const char* family);

// The port grid's face: the forms name none, and the system's sans face
// may be too wide for a title in its column at 14 points ("Speed(MB/S)" in
// 120 pixels); a narrow sans face of the Windows kind, or its metric clone.
QFont grid_font();

// The width and height the style leaves a button's caption, inside its
// frame.
QRect caption_room(const QPushButton& button);

// Makes the button's font smaller, step by step, until its caption fits
// caption_room; a caption that fits keeps the font it has. Call it after
// the button has its geometry, font and caption.
void fit_caption(QPushButton& button);

// font at its own size, or smaller in half points down to the smallest
// readable size, the first size at which fits holds (the smallest when
// none does).
QFont shrink_to_fit(QFont font, const std::function<bool(const QFont&)>& fits);

}  // namespace kt42r::ui
