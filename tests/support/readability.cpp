/*
 * Measures what a window really draws by grabbing it with an item shown and again with its opacity
 * at zero; the pixels that differ belong to the item. For text, the second picture also yields the
 * background behind it, whose contrast with the text colour is checked against a limit set by font
 * size and weight. A separate check compares the geometry of text fields without grabbing
 * anything. The window has to be one that can be grabbed, and each item's own opacity is put back
 * after its grab.
 */
#include "support/readability.h"

#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vx::test {

namespace {

// Channels are made linear before weighting, as the WCAG contrast formula requires. The weights
// add up to 1, so black gives 0 and white 1.
double luminance(const QColor &colour)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

bool isText(const QQuickItem *item)
{
    // Compared by class name, which also matches derived types such as text fields.
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

void collectTexts(QQuickItem *item, QList<QQuickItem *> *out)
{
    // Hiding or fading out a parent does the same to its children, so the whole branch is left
    // out.
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (isText(item) && !item->property("text").toString().trimmed().isEmpty())
        out->append(item);
    for (QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

double effectiveOpacity(const QQuickItem *item)
{
    double opacity = 1;
    // Opacity multiplies down the tree: an item at 0.8 in a parent at 0.5 is drawn at 0.4.
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// The part of the item the user can see: inside every clipping parent and the window.
QRect shownRect(const QQuickItem *item, const QQuickWindow *window)
{
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->clip())
            rect &= parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
    }
    // Rounding goes outwards to keep partly covered pixels: 10.4 to 30.6 becomes 10 to 31. Cutting
    // to the window keeps later pixel reads inside the grabbed image.
    return rect.toAlignedRect() & QRect(QPoint(0, 0), window->size());
}

QColor blended(const QColor &colour, double opacity, const QColor &background)
{
    // Black at alpha 0.5 and opacity 0.5 covers a quarter, so on white each channel becomes 0.75.
    const double a = colour.alphaF() * opacity;
    return QColor::fromRgbF(float(a * colour.redF() + (1 - a) * background.redF()),
                            float(a * colour.greenF() + (1 - a) * background.greenF()),
                            float(a * colour.blueF() + (1 - a) * background.blueF()));
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so argument order does not matter. Results run from 1 for
    // equal luminance to 21 for black on white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double neededContrast(double pixelSize, bool bold)
{
    // Large text needs less contrast: 20 px bold needs 3.0, but 20 px regular needs 4.5.
    return pixelSize >= 24 || (bold && pixelSize >= 18.66) ? 3.0 : 4.5;
}

QStringList unreadableTexts(QQuickWindow *window, QQuickItem *root)
{
    QList<QQuickItem *> texts;
    collectTexts(root, &texts);
    const QImage shown = window->grabWindow();
    const qreal ratio = shown.devicePixelRatio();
    QStringList unreadable;
    for (QQuickItem *text : texts) {
        if (!text->isEnabled())
            continue;
        const QRect rect = shownRect(text, window);
        if (rect.isEmpty())
            continue;
        const qreal opacity = text->opacity();
        text->setOpacity(0);
        const QImage hidden = window->grabWindow();
        text->setOpacity(opacity);

        // Behind each pixel the text changes: the background the user reads it on.
        std::vector<QColor> behind;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // Item positions are in logical pixels and the image in device pixels. At a ratio
                // of 2, x = 10 reads column 20, so one device pixel is sampled for each logical
                // one.
                const QPoint at(int(x * ratio), int(y * ratio));
                if (shown.pixel(at) != hidden.pixel(at))
                    behind.push_back(QColor(hidden.pixel(at)));
            }
        }
        // Without a changed sample there is no background to measure, and the median below needs
        // at least one.
        if (behind.empty())
            continue;
        // The median by luminance stands for the background, so a few odd pixels do not decide the
        // result. Only the middle element is sure to be in its sorted place.
        std::nth_element(behind.begin(), behind.begin() + qsizetype(behind.size() / 2), behind.end(),
                         [](const QColor &a, const QColor &b) { return luminance(a) < luminance(b); });
        const QColor background = behind[behind.size() / 2];

        const QFont font = text->property("font").value<QFont>();
        // A font set in points reports no pixel size, so it is converted at 96 dpi: 12 pt becomes
        // 16 px.
        const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
        const double needed = neededContrast(size, font.weight() >= QFont::DemiBold);
        const QString content = text->property("text").toString();
        const QString label = content.simplified().left(40);
        // Has to come after the opacity is restored, or the product would be zero.
        const double alpha = effectiveOpacity(text);
        QList<QColor> colours{text->property("color").value<QColor>()};
        // Links have a colour of their own, so one text can be reported twice.
        if (content.contains(QLatin1String("<a ")))
            colours << text->property("linkColor").value<QColor>();
        for (const QColor &colour : colours) {
            if (!colour.isValid() || colour.alpha() == 0)
                continue;
            const double contrast = contrastRatio(blended(colour, alpha, background), background);
            if (contrast < needed) {
                unreadable << QStringLiteral("\"%1\" (%2 px): %3 in %4 on %5, needs %6")
                                  .arg(label)
                                  .arg(size)
                                  .arg(contrast, 0, 'f', 2)
                                  .arg(colour.name(QColor::HexArgb), background.name())
                                  .arg(needed);
            }
        }
    }
    return unreadable;
}

QRect drawnRect(QQuickWindow *window, QQuickItem *item)
{
    const QImage shown = window->grabWindow();
    const qreal opacity = item->opacity();
    item->setOpacity(0);
    const QImage hidden = window->grabWindow();
    item->setOpacity(opacity);
    // Starts empty and grows by each differing pixel; if none differs, the result is an empty
    // rectangle.
    QRect drawn;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != hidden.pixel(x, y))
                drawn |= QRect(x, y, 1, 1);
        }
    const qreal ratio = shown.devicePixelRatio();
    // Converted back to logical pixels, dropping fractions: at a ratio of 2, a width of 101
    // becomes 50.
    return QRect(int(drawn.x() / ratio), int(drawn.y() / ratio), int(drawn.width() / ratio), int(drawn.height() / ratio));
}

// Returns the first fault found, or an empty string, also when there are no fields. Heights are
// compared with the first field met level by level, and half a pixel of difference is tolerated
// for rounding.
QString fieldLayoutFault(QQuickItem *root)
{
    QList<QQuickItem *> fields;
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickTextField"))
            fields << item;
        pending += item->childItems();
    }
    for (QQuickItem *field : fields) {
        const QString name = field->property("placeholderText").toString();
        if (qAbs(field->height() - fields.first()->height()) > 0.5) {
            return QStringLiteral("\"%1\" is %2 px high, \"%3\" %4 px")
                .arg(name).arg(field->height())
                .arg(fields.first()->property("placeholderText").toString()).arg(fields.first()->height());
        }
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        // Only buttons that are direct children of the field are checked.
        for (QQuickItem *child : field->childItems()) {
            if (!child->isVisible() || !child->inherits("QQuickAbstractButton"))
                continue;
            const QRectF button = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            if (!box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(button))
                return QStringLiteral("a button of \"%1\" reaches out of it").arg(name);
        }
    }
    return {};
}

QStringList unreadableTexts(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    // Climbs to the topmost item so that anything placed beside the content item is checked as
    // well.
    while (root->parentItem())
        root = root->parentItem();
    return unreadableTexts(window, root);
}

} // namespace vx::test
