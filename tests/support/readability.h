#pragma once

#include <QColor>
#include <QRect>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace vx::test {

// The contrast ratio of two opaque colours as the accessibility guidelines define it: from 1
// (the same colour) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// What a reader needs: 3 for large text (24 px, or 18.66 px bold), else 4.5.
double neededContrast(double pixelSize, bool bold);

// The texts and icons (icon glyphs are text too) shown under root that do not stand out enough
// from what is drawn behind them, each as "<text>: <ratio> on <colour>". Each one is hidden in
// turn and the window grabbed again, so the background is what the user sees behind it; the
// colour compared is the one the text is drawn in, with its opacity and its parents'. Texts of
// disabled controls are left out, as the guidelines do.
QStringList unreadableTexts(QQuickWindow *window, QQuickItem *root);
// The same for everything the window shows, its dialogs included.
QStringList unreadableTexts(QQuickWindow *window);

// Where the item draws anything: the pixels of the window that change when it is hidden.
QRect drawnRect(QQuickWindow *window, QQuickItem *item);

// The first fault in how the text fields under root sit: fields of different heights, or a
// button of a field (its eye, its copy button) reaching out of it; empty when there is none.
QString fieldLayoutFault(QQuickItem *root);

} // namespace vx::test
