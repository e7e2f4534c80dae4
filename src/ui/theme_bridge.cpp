/*
 * Serves theme values, button looks and asset URLs to QML. Flavour getters forward to
 * currentThemeFlavor() and hold no copy, so refresh() only has to renew the flavour and emit
 * flavorChanged. Assets that need resolving go through futureAsset(), which answers from a stored
 * result or starts a coroutine and returns an empty string meanwhile. When the coroutine ends it
 * stores the answer and bumps the alias revision, which makes the bindings ask again.
 */
#include "ui/theme_bridge.h"

#include "ui/asset_images.h"
#include "core/alias_assets.h"
#include "ui/material_icons.h"
#include "core/theme_flavor.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/qml_instances.h"

#include <QMetaObject>
#include <QQmlEngine>

namespace vx {

namespace {
// Flattens a look into the keys that QML reads, so renaming a key here breaks the views. An
// invalid overlay becomes transparent, and the padding is split into four numbers.
QVariantMap lookToMap(const ButtonLook &look)
{
    return {
        {QStringLiteral("background"), look.background},
        {QStringLiteral("foreground"), look.foreground},
        {QStringLiteral("overlay"), look.overlay.isValid() ? look.overlay : QColor(Qt::transparent)},
        {QStringLiteral("borderColor"), look.borderColor},
        {QStringLiteral("borderWidth"), look.borderWidth},
        {QStringLiteral("radius"), look.radius},
        {QStringLiteral("stadium"), look.stadium},
        {QStringLiteral("minimumWidth"), look.minimumWidth},
        {QStringLiteral("minimumHeight"), look.minimumHeight},
        {QStringLiteral("paddingLeft"), look.padding.left()},
        {QStringLiteral("paddingTop"), look.padding.top()},
        {QStringLiteral("paddingRight"), look.padding.right()},
        {QStringLiteral("paddingBottom"), look.padding.bottom()},
    };
}
} // namespace

ThemeBridge::ThemeBridge(AliasAssets &aliases, QObject *parent) : QObject(parent), m_aliases(aliases)
{
    // Queued: a resolution may finish inside the very binding that asked for it.
    connect(&aliases, &AliasAssets::cacheGrew, this, &ThemeBridge::bumpAliasRevision);
}

// The increment sits inside the queued call together with the signal, so a binding that is still
// running never sees the revision move. The call is dropped if the bridge is destroyed first.
void ThemeBridge::bumpAliasRevision()
{
    QMetaObject::invokeMethod(this, [this] {
        ++m_aliasRevision;
        Q_EMIT aliasRevisionChanged();
    }, Qt::QueuedConnection);
}

// The strings are taken by value because the coroutine may outlast the caller's own; references
// would dangle after the suspension.
QCoro::Task<> resolveFutureAsset(ThemeBridge *bridge, QString templ, QString key)
{
    const std::optional<QString> path = co_await bridge->m_aliases.resolvePath(templ);
    bridge->m_pendingAssets.remove(key);
    // A failed resolution is stored as "none" as well, so a missing asset is not looked up again
    // for the same key.
    bridge->m_futureAssets.insert(key, path ? bridge->assetUrl(*path) : QStringLiteral("none"));
    bridge->bumpAliasRevision();
}

QString ThemeBridge::futureAsset(const QString &templ, int)
{
    if (templ.isEmpty())
        return QStringLiteral("none");
    // The key is the filled template, not the raw one, so a change of language can lead to a fresh
    // resolution of the same template.
    const QString key = fillAliasTemplate(templ, clipboardSource(), m_aliases.language());
    if (const auto it = m_futureAssets.constFind(key); it != m_futureAssets.constEnd())
        return *it;
    if (!m_pendingAssets.contains(key)) {
        // Marked as pending before the start: the coroutine may finish at once, and its remove()
        // would otherwise run before the insert and leave the key behind.
        m_pendingAssets.insert(key);
        startDetached(resolveFutureAsset(this, templ, key));
    }
    // Holds the answer if the resolution finished without suspending; otherwise the key is absent
    // and the result is an empty string.
    return m_futureAssets.value(key);
}

ThemeBridge *ThemeBridge::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<ThemeBridge>(engine, "Theme");
}

bool ThemeBridge::isAlt() const { return currentThemeFlavor().isAlt(); }
QString ThemeBridge::themeFolder() const { return currentThemeFlavor().themeFolder(); }
QColor ThemeBridge::accentColor() const { return currentThemeFlavor().accentColor(); }
QColor ThemeBridge::textColor() const { return currentThemeFlavor().textColor(); }
QColor ThemeBridge::pageAccentColor() const { return currentThemeFlavor().pageAccentColor(); }
QColor ThemeBridge::cardAccentColor() const { return currentThemeFlavor().cardAccentColor(); }
QColor ThemeBridge::onAccentColor() const { return currentThemeFlavor().onAccentColor(); }
QColor ThemeBridge::pageWarningColor() const { return currentThemeFlavor().pageWarningColor(); }
QColor ThemeBridge::pageErrorColor() const { return currentThemeFlavor().pageErrorColor(); }
QColor ThemeBridge::placeholderColor() const { return currentThemeFlavor().placeholderColor(); }
QColor ThemeBridge::pageBackgroundColor() const { return currentThemeFlavor().pageBackgroundColor(); }

QString ThemeBridge::pageBackgroundImage() const
{
    const QString path = currentThemeFlavor().pageBackgroundImage();
    // An empty path must stay empty, as assetUrl() would turn it into "qrc:/", which a view could
    // not tell from a real image.
    return path.isEmpty() ? QString() : assetUrl(path);
}

qreal ThemeBridge::cornerRadius() const { return currentThemeFlavor().cornerRadius(); }
bool ThemeBridge::stadiumButtons() const { return currentThemeFlavor().stadiumButtons(); }
QColor ThemeBridge::brandBorderColor() const { return currentThemeFlavor().brandBorderColor(); }

QString ThemeBridge::errorImageTemplate() const
{
    return currentThemeFlavor().errorImageTemplate();
}

QColor ThemeBridge::cardColor() const { return currentThemeFlavor().cardColor(); }

QColor ThemeBridge::focusColor() const
{
    // The top byte is alpha: 0x12 is 18 of 255, about 7% black, for the alternative flavour; 0x33
    // is 51 of 255, 20% white, otherwise.
    return QColor::fromRgba(isAlt() ? 0x12000000 : 0x33FFFFFF);
}

QString ThemeBridge::iconFontFamily() const { return materialIconFontFamily(); }

QString ThemeBridge::fontFamily() const
{
    // Not shipped on this platform; the font system falls back to the default sans.
    return QStringLiteral("Century Gothic");
}

// Any style name not matched below gets the elevated look. A method has no notify signal, so a
// binding that must follow a refresh also has to read a property that notifies.
QVariantMap ThemeBridge::buttonLook(const QString &style, bool focused, bool disabled) const
{
    const ThemeFlavor &flavor = currentThemeFlavor();
    ButtonStyle s;
    if (style == QLatin1String("popup"))
        s = flavor.popupButtonStyle();
    else if (style == QLatin1String("outlinedPill"))
        s = flavor.outlinedPillButtonStyle();
    else if (style == QLatin1String("filledPill"))
        s = flavor.filledPillButtonStyle();
    else if (style == QLatin1String("tour"))
        s = flavor.tourButtonStyle();
    else
        s = flavor.elevatedButtonStyle();
    // The two flags are passed by position, focused first; both are bools, so swapping them would
    // still compile.
    return lookToMap(s.resolve({focused, disabled}));
}

QString ThemeBridge::icon(int designCodePoint) const { return materialGlyph(designCodePoint); }

QString ThemeBridge::assetUrl(const QString &assetPath) const
{
    return QStringLiteral("qrc:/") + assetPath;
}

QString ThemeBridge::imageSource(const QString &url) const
{
    const QLatin1String resources("qrc:/");
    if (!url.startsWith(resources))
        return url;
    return QStringLiteral("image://") + QLatin1String(AssetImageProvider::providerId) + QLatin1Char('/')
        + url.mid(resources.size());
}

QRectF ThemeBridge::visibleBounds(const QString &imageUrl) const
{
    return visibleImageBounds(imageUrl, qmlEngine(this));
}

QString ThemeBridge::cachedAliasAsset(const QString &templ, int) const
{
    return assetUrl(m_aliases.cached(templ));
}

// The flavour is renewed before the signal, because directly connected bindings call the getters
// during the emit and would otherwise read the old values.
void ThemeBridge::refresh()
{
    refreshThemeFlavor();
    Q_EMIT flavorChanged();
}

} // namespace vx
