#pragma once

#include <QColor>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class AliasAssets;

// The current brand flavour as QML sees it; re-read whenever the flavour is refreshed.
class ThemeBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(bool isAlt READ isAlt NOTIFY flavorChanged)
    Q_PROPERTY(QString themeFolder READ themeFolder NOTIFY flavorChanged)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY flavorChanged)
    // Colours that read on what they are drawn on (see ThemeFlavor).
    Q_PROPERTY(QColor pageAccentColor READ pageAccentColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor cardAccentColor READ cardAccentColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor onAccentColor READ onAccentColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor pageWarningColor READ pageWarningColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor pageErrorColor READ pageErrorColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor placeholderColor READ placeholderColor CONSTANT)
    Q_PROPERTY(QColor pageBackgroundColor READ pageBackgroundColor NOTIFY flavorChanged)
    Q_PROPERTY(QString pageBackgroundImage READ pageBackgroundImage NOTIFY flavorChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(bool stadiumButtons READ stadiumButtons NOTIFY flavorChanged)
    Q_PROPERTY(QColor brandBorderColor READ brandBorderColor CONSTANT)
    // The theme image at the head of error popups; empty: the drawn red ring.
    Q_PROPERTY(QString errorImageTemplate READ errorImageTemplate NOTIFY flavorChanged)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // Elements of the application theme.
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor focusColor READ focusColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor iconButtonOverlay READ focusColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor listTileTextColor READ textColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor tabLabelColor READ textColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor expansionTileBackground READ expansionTileBackground CONSTANT)
    Q_PROPERTY(QColor switchTrackOutline READ switchTrackOutline CONSTANT)
    Q_PROPERTY(QColor dialogBackground READ dialogBackground CONSTANT)
    // The keyboard focus ring inside a dialog (on the dialog's background); on a page the ring
    // takes the text colour.
    Q_PROPERTY(QColor dialogFocusRingColor READ dialogFocusRingColor CONSTANT)
    Q_PROPERTY(int aliasRevision READ aliasRevision NOTIFY aliasRevisionChanged)

public:
    // No default constructor: QML would build a copy of its own instead of asking create().
    ThemeBridge(AliasAssets &aliases, QObject *parent);
    // The root's theme, for QML.
    static ThemeBridge *create(QQmlEngine *, QJSEngine *engine);

    bool isAlt() const;
    QString themeFolder() const;
    QColor accentColor() const;
    QColor textColor() const;
    QColor pageAccentColor() const;
    QColor cardAccentColor() const;
    QColor onAccentColor() const;
    QColor pageWarningColor() const;
    QColor pageErrorColor() const;
    QColor placeholderColor() const;
    QColor pageBackgroundColor() const;
    QString pageBackgroundImage() const;   // a qrc URL, empty when the flavour has none
    qreal cornerRadius() const;
    bool stadiumButtons() const;
    QColor brandBorderColor() const;
    QString errorImageTemplate() const;
    QString iconFontFamily() const;
    QString fontFamily() const;
    int aliasRevision() const { return m_aliasRevision; }
    QColor cardColor() const;
    QColor focusColor() const;
    QColor expansionTileBackground() const { return QColor::fromRgba(0x1AFFFFFF); }
    QColor switchTrackOutline() const { return QColor::fromRgba(0xFF9E9E9E); }
    QColor dialogBackground() const { return QColor::fromRgba(0xFFFFFFFF); }
    QColor dialogFocusRingColor() const { return QColor::fromRgba(0xFF000000); }

    // Style names: "popup", "outlinedPill", "filledPill", "tour", "elevated".
    Q_INVOKABLE QVariantMap buttonLook(const QString &style, bool focused, bool disabled) const;
    Q_INVOKABLE QString icon(int designCodePoint) const;
    Q_INVOKABLE QString assetUrl(const QString &assetPath) const;
    // An Image's source for the URL: an asset of the resources is read through the asset image
    // provider (see asset_images.h), any other URL is left as it is.
    Q_INVOKABLE QString imageSource(const QString &url) const;
    // The drawn part of an image (see visibleImageBounds), to centre a picture by what shows.
    Q_INVOKABLE QRectF visibleBounds(const QString &imageUrl) const;
    // Pass aliasRevision so the binding follows a later resolution.
    Q_INVOKABLE QString cachedAliasAsset(const QString &templ, int aliasRevision = 0) const;
    // An asset that a view waits for: "" while resolving, "none" when nothing exists, else its
    // URL. Pass aliasRevision so the binding follows the end of the resolution.
    Q_INVOKABLE QString futureAsset(const QString &templ, int aliasRevision = 0);
    // Re-reads the flavour after the app word changed; the views follow.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void flavorChanged();
    void aliasRevisionChanged();

private:
    void bumpAliasRevision();
    friend QCoro::Task<> resolveFutureAsset(ThemeBridge *bridge, QString templ, QString key);

    AliasAssets &m_aliases;
    int m_aliasRevision = 0;
    QHash<QString, QString> m_futureAssets;   // filled template -> URL or "none"
    QSet<QString> m_pendingAssets;
};

} // namespace vx
