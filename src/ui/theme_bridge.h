/*
 * Gives QML one object through which it reads the current theme flavour. The flavour getters call
 * currentThemeFlavor() on each read, so after refresh() has emitted flavorChanged, bindings on the
 * properties with that notify signal fetch new values. Properties marked CONSTANT have no such
 * signal, and QML is free to keep what it read first. Asset lookups take a second path: finished
 * and pending resolutions are kept here, and aliasRevision moves when one ends. The two paths are
 * independent, as refresh() touches neither the revision nor the stored assets.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QVariantMap>

#include "core/theme_flavor.h"

#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

// A forward declaration is enough, as this header names the engine only through a pointer; the
// .cpp includes the full type to look up the engine for visibleBounds().
class QQmlEngine;
class QJSEngine;

namespace vx {

// Used here only by reference, so files that include this header do not depend on
// core/alias_assets.h.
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
    // Roles of the look (see ThemeFlavor for what each one colours).
    Q_PROPERTY(QColor surfaceColor READ surfaceColor CONSTANT)
    Q_PROPERTY(QColor onSurfaceColor READ onSurfaceColor CONSTANT)
    Q_PROPERTY(QColor surfaceHoverColor READ surfaceHoverColor CONSTANT)
    Q_PROPERTY(QColor surfaceFocusColor READ surfaceFocusColor CONSTANT)
    Q_PROPERTY(QColor surfaceIconColor READ surfaceIconColor CONSTANT)
    Q_PROPERTY(QColor mutedInkColor READ mutedInkColor CONSTANT)
    Q_PROPERTY(QColor secondaryTextColor READ secondaryTextColor CONSTANT)
    Q_PROPERTY(QColor mutedTextColor READ mutedTextColor CONSTANT)
    Q_PROPERTY(QColor searchPlaceholderColor READ searchPlaceholderColor CONSTANT)
    Q_PROPERTY(QColor outlineColor READ outlineColor CONSTANT)
    Q_PROPERTY(QColor disabledInkColor READ disabledInkColor CONSTANT)
    Q_PROPERTY(QColor fieldDisabledColor READ fieldDisabledColor CONSTANT)
    Q_PROPERTY(QColor fieldShadeColor READ fieldShadeColor CONSTANT)
    Q_PROPERTY(QColor neutralColor READ neutralColor CONSTANT)
    Q_PROPERTY(QColor barDividerColor READ barDividerColor CONSTANT)
    Q_PROPERTY(QColor flagOutlineColor READ flagOutlineColor CONSTANT)
    Q_PROPERTY(QColor progressTrackColor READ progressTrackColor CONSTANT)
    Q_PROPERTY(QColor dangerColor READ dangerColor CONSTANT)
    Q_PROPERTY(QColor popupErrorColor READ popupErrorColor CONSTANT)
    Q_PROPERTY(QColor successColor READ successColor CONSTANT)
    Q_PROPERTY(QColor errorOnLightColor READ errorOnLightColor CONSTANT)
    Q_PROPERTY(QColor errorOnDarkColor READ errorOnDarkColor CONSTANT)
    Q_PROPERTY(QColor scrimColor READ scrimColor CONSTANT)
    Q_PROPERTY(QColor advertDimColor READ advertDimColor CONSTANT)
    Q_PROPERTY(QColor advertBackdropColor READ advertBackdropColor CONSTANT)
    Q_PROPERTY(QColor tourShadeColor READ tourShadeColor CONSTANT)
    Q_PROPERTY(QColor tourCloseColor READ tourCloseColor CONSTANT)
    Q_PROPERTY(QColor onTourCloseColor READ onTourCloseColor CONSTANT)
    Q_PROPERTY(QColor raisedShadowColor READ raisedShadowColor CONSTANT)
    Q_PROPERTY(QColor snackTextColor READ snackTextColor CONSTANT)
    Q_PROPERTY(QColor busyTextColor READ busyTextColor CONSTANT)
    Q_PROPERTY(QColor switchKnobColor READ switchKnobColor CONSTANT)
    Q_PROPERTY(QColor storeNoticeColor READ storeNoticeColor CONSTANT)
    Q_PROPERTY(QColor alertColor READ alertColor CONSTANT)
    Q_PROPERTY(QColor onAlertColor READ onAlertColor CONSTANT)
    Q_PROPERTY(QColor vipColor READ vipColor CONSTANT)
    Q_PROPERTY(QColor vipIconColor READ vipIconColor CONSTANT)
    Q_PROPERTY(QColor planIconColor READ planIconColor CONSTANT)
    Q_PROPERTY(QColor listTextColor READ listTextColor CONSTANT)
    Q_PROPERTY(qreal pillRadius READ pillRadius NOTIFY flavorChanged)
    Q_PROPERTY(qreal pillBorderWidth READ pillBorderWidth NOTIFY flavorChanged)
    Q_PROPERTY(QColor openEntryColor READ openEntryColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor selectedTabColor READ selectedTabColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor checkedInColor READ checkedInColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor onCheckedInColor READ onCheckedInColor NOTIFY flavorChanged)
    Q_PROPERTY(qreal checkInRadius READ checkInRadius NOTIFY flavorChanged)
    Q_PROPERTY(QColor regionButtonColor READ regionButtonColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor onRegionButtonColor READ onRegionButtonColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor statusCardColor READ statusCardColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor onStatusCardColor READ onStatusCardColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor statusCardAlarmColor READ statusCardAlarmColor NOTIFY flavorChanged)
    Q_PROPERTY(qreal searchFocusBorderWidth READ searchFocusBorderWidth NOTIFY flavorChanged)
    Q_PROPERTY(qreal contactRingRadius READ contactRingRadius NOTIFY flavorChanged)
    Q_PROPERTY(QColor contactRingColor READ contactRingColor NOTIFY flavorChanged)
    Q_PROPERTY(qreal contactIconContrast READ contactIconContrast NOTIFY flavorChanged)
    Q_PROPERTY(qreal planCardRadius READ planCardRadius NOTIFY flavorChanged)
    Q_PROPERTY(QColor planCardColor READ planCardColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor selectedPlanCardColor READ selectedPlanCardColor NOTIFY flavorChanged)
    Q_PROPERTY(qreal selectedPlanBorderWidth READ selectedPlanBorderWidth NOTIFY flavorChanged)
    Q_PROPERTY(QColor storeAccentColor READ storeAccentColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor paymentMethodIconColor READ paymentMethodIconColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor pageSuccessColor READ pageSuccessColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor globalModeColor READ globalModeColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor splitModeColor READ splitModeColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor channelColor READ channelColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor diagnosticsIconColor READ diagnosticsIconColor NOTIFY flavorChanged)
    Q_PROPERTY(QColor probeAnsweredColor READ probeAnsweredColor NOTIFY flavorChanged)
    Q_PROPERTY(int shareIcon READ shareIcon NOTIFY flavorChanged)
    Q_PROPERTY(bool shareIconMirrored READ shareIconMirrored NOTIFY flavorChanged)
    Q_PROPERTY(int dataIcon READ dataIcon NOTIFY flavorChanged)
    Q_PROPERTY(int timeIcon READ timeIcon NOTIFY flavorChanged)
    Q_PROPERTY(int aliasRevision READ aliasRevision NOTIFY aliasRevisionChanged)

public:
    // No default constructor: QML would build a copy of its own instead of asking create().
    ThemeBridge(AliasAssets &aliases, QObject *parent);
    // The root's theme, for QML.
    static ThemeBridge *create(QQmlEngine *, QJSEngine *engine);

    // Besides being a property, this picks the shade that focusColor() returns, so both change on
    // the same refresh.
    bool isAlt() const;
    // Plain text from the flavour; unlike pageBackgroundImage() it is not turned into a qrc URL.
    QString themeFolder() const;
    QColor accentColor() const;
    // Three properties read this getter: textColor, listTileTextColor and tabLabelColor. Changing
    // it recolours list tiles and tab labels too; to set one of them apart, give its property a
    // getter of its own.
    QColor textColor() const;
    QColor pageAccentColor() const;
    QColor cardAccentColor() const;
    QColor onAccentColor() const;
    QColor pageWarningColor() const;
    QColor pageErrorColor() const;
    // Its property is CONSTANT, unlike the page colours around it, so a binding does not read it
    // again after refresh(). A flavour that needs its own value here would need the property to
    // notify.
    QColor placeholderColor() const;
    // Independent of pageBackgroundImage(): this colour is there even when the image URL is empty.
    QColor pageBackgroundColor() const;
    QString pageBackgroundImage() const;   // a qrc URL, empty when the flavour has none
    // A CONSTANT property, while pillRadius, checkInRadius and planCardRadius notify; a radius
    // that differs by flavour belongs with those.
    qreal cornerRadius() const;
    // Only hands on the flavour's flag; the buttons drawn from buttonLook() get their own
    // "stadium" entry from the resolved style.
    bool stadiumButtons() const;
    // CONSTANT as a property, so it is expected to stay the same for the life of the bridge.
    QColor brandBorderColor() const;
    // Returned as the flavour gives it, a template and not a URL, so it has to be resolved, for
    // instance through futureAsset(), before an image can load it.
    QString errorImageTemplate() const;
    // The family that the strings from icon() are meant for; the same text in another font would
    // not show the intended glyph.
    QString iconFontFamily() const;
    // A fixed name that does not depend on the flavour, which is why its property can be CONSTANT.
    QString fontFamily() const;
    // Only the fact that it changes matters. The lookups take it as an argument and ignore its
    // value; reading it is what ties a binding to aliasRevisionChanged.
    int aliasRevision() const { return m_aliasRevision; }
    QColor cardColor() const;
    // Also read by the iconButtonOverlay property, so a new shade changes the focus colour and the
    // icon button overlay together.
    QColor focusColor() const;
    // The digits are alpha, red, green, blue: 0x1A is 26 of 255, so this is white at about 10% and
    // takes its tone from what lies beneath. A literal rather than a flavour value, hence
    // CONSTANT.
    QColor expansionTileBackground() const { return QColor::fromRgba(0x1AFFFFFF); }
    // Alpha 0xFF makes it opaque; three equal channels of 0x9E, 158 of 255, give a mid grey
    // whatever the flavour.
    QColor switchTrackOutline() const { return QColor::fromRgba(0xFF9E9E9E); }
    // Opaque white in every flavour. Colours that are fixed for use in dialogs, such as
    // dialogFocusRingColor, count on this, so change them together.
    QColor dialogBackground() const { return QColor::fromRgba(0xFFFFFFFF); }
    // Opaque black, chosen against the white of dialogBackground(); textColor() follows the
    // flavour and need not stand out there.
    QColor dialogFocusRingColor() const { return QColor::fromRgba(0xFF000000); }
    // From here to listTextColor() each getter asks the current flavour, yet its property is
    // CONSTANT. QML does not watch these for changes, so the flavours must agree on the values;
    // one that starts to differ needs NOTIFY flavorChanged on its property.
    QColor surfaceColor() const { return currentThemeFlavor().surfaceColor(); }
    QColor onSurfaceColor() const { return currentThemeFlavor().onSurfaceColor(); }
    QColor surfaceHoverColor() const { return currentThemeFlavor().surfaceHoverColor(); }
    QColor surfaceFocusColor() const { return currentThemeFlavor().surfaceFocusColor(); }
    QColor surfaceIconColor() const { return currentThemeFlavor().surfaceIconColor(); }
    QColor mutedInkColor() const { return currentThemeFlavor().mutedInkColor(); }
    QColor secondaryTextColor() const { return currentThemeFlavor().secondaryTextColor(); }
    QColor mutedTextColor() const { return currentThemeFlavor().mutedTextColor(); }
    // Separate from placeholderColor(), which comes from another flavour value; changing one
    // leaves the other alone.
    QColor searchPlaceholderColor() const { return currentThemeFlavor().searchPlaceholderColor(); }
    QColor outlineColor() const { return currentThemeFlavor().outlineColor(); }
    QColor disabledInkColor() const { return currentThemeFlavor().disabledInkColor(); }
    QColor fieldDisabledColor() const { return currentThemeFlavor().fieldDisabledColor(); }
    QColor fieldShadeColor() const { return currentThemeFlavor().fieldShadeColor(); }
    QColor neutralColor() const { return currentThemeFlavor().neutralColor(); }
    QColor barDividerColor() const { return currentThemeFlavor().barDividerColor(); }
    QColor flagOutlineColor() const { return currentThemeFlavor().flagOutlineColor(); }
    QColor progressTrackColor() const { return currentThemeFlavor().progressTrackColor(); }
    // One of several error colours that come from separate flavour values: popupErrorColor,
    // errorOnLightColor, errorOnDarkColor and pageErrorColor. Of these only pageErrorColor
    // notifies on a refresh.
    QColor dangerColor() const { return currentThemeFlavor().dangerColor(); }
    QColor popupErrorColor() const { return currentThemeFlavor().popupErrorColor(); }
    // The constant counterpart of pageSuccessColor(), which follows the flavour.
    QColor successColor() const { return currentThemeFlavor().successColor(); }
    QColor errorOnLightColor() const { return currentThemeFlavor().errorOnLightColor(); }
    QColor errorOnDarkColor() const { return currentThemeFlavor().errorOnDarkColor(); }
    QColor scrimColor() const { return currentThemeFlavor().scrimColor(); }
    QColor advertDimColor() const { return currentThemeFlavor().advertDimColor(); }
    QColor advertBackdropColor() const { return currentThemeFlavor().advertBackdropColor(); }
    // Unrelated to the shade that the tour overlay's state computes from its own configuration;
    // this one comes from the flavour alone.
    QColor tourShadeColor() const { return currentThemeFlavor().tourShadeColor(); }
    QColor tourCloseColor() const { return currentThemeFlavor().tourCloseColor(); }
    QColor onTourCloseColor() const { return currentThemeFlavor().onTourCloseColor(); }
    QColor raisedShadowColor() const { return currentThemeFlavor().raisedShadowColor(); }
    // The text colour only. The bar's background belongs to SnackBarHost, where a message can
    // bring its own, so the two are not matched automatically.
    QColor snackTextColor() const { return currentThemeFlavor().snackTextColor(); }
    QColor busyTextColor() const { return currentThemeFlavor().busyTextColor(); }
    QColor switchKnobColor() const { return currentThemeFlavor().switchKnobColor(); }
    QColor storeNoticeColor() const { return currentThemeFlavor().storeNoticeColor(); }
    QColor alertColor() const { return currentThemeFlavor().alertColor(); }
    QColor onAlertColor() const { return currentThemeFlavor().onAlertColor(); }
    QColor vipColor() const { return currentThemeFlavor().vipColor(); }
    QColor vipIconColor() const { return currentThemeFlavor().vipIconColor(); }
    QColor planIconColor() const { return currentThemeFlavor().planIconColor(); }
    QColor listTextColor() const { return currentThemeFlavor().listTextColor(); }
    // From here to timeIcon() the properties notify through flavorChanged, so these values may
    // differ between flavours and views follow them after refresh().
    qreal pillRadius() const { return currentThemeFlavor().pillRadius(); }
    // A width the flavour may change at run time, so a layout that depends on it should bind to it
    // and not copy it once.
    qreal pillBorderWidth() const { return currentThemeFlavor().pillBorderWidth(); }
    QColor openEntryColor() const { return currentThemeFlavor().openEntryColor(); }
    QColor selectedTabColor() const { return currentThemeFlavor().selectedTabColor(); }
    // Shares its notify signal with onCheckedInColor, so one refresh renews both and a view does
    // not keep half of an old pair.
    QColor checkedInColor() const { return currentThemeFlavor().checkedInColor(); }
    QColor onCheckedInColor() const { return currentThemeFlavor().onCheckedInColor(); }
    qreal checkInRadius() const { return currentThemeFlavor().checkInRadius(); }
    // Read together with onRegionButtonColor(); both come from the same flavour object, so the two
    // match as long as neither is cached by the view.
    QColor regionButtonColor() const { return currentThemeFlavor().regionButtonColor(); }
    QColor onRegionButtonColor() const { return currentThemeFlavor().onRegionButtonColor(); }
    QColor statusCardColor() const { return currentThemeFlavor().statusCardColor(); }
    QColor onStatusCardColor() const { return currentThemeFlavor().onStatusCardColor(); }
    // A second value beside statusCardColor(): the bridge does not know which state a card is in,
    // so the view picks between them.
    QColor statusCardAlarmColor() const { return currentThemeFlavor().statusCardAlarmColor(); }
    // Only the width; no matching colour is derived here.
    qreal searchFocusBorderWidth() const { return currentThemeFlavor().searchFocusBorderWidth(); }
    qreal contactRingRadius() const { return currentThemeFlavor().contactRingRadius(); }
    QColor contactRingColor() const { return currentThemeFlavor().contactRingColor(); }
    // A plain number, handed on without clamping, so any limit on its range has to be kept by the
    // flavour.
    qreal contactIconContrast() const { return currentThemeFlavor().contactIconContrast(); }
    qreal planCardRadius() const { return currentThemeFlavor().planCardRadius(); }
    QColor planCardColor() const { return currentThemeFlavor().planCardColor(); }
    // As with the status card, the choice between this and planCardColor() is left to the view,
    // which knows the selection; selectedPlanBorderWidth() goes by the same rule.
    QColor selectedPlanCardColor() const { return currentThemeFlavor().selectedPlanCardColor(); }
    qreal selectedPlanBorderWidth() const { return currentThemeFlavor().selectedPlanBorderWidth(); }
    QColor storeAccentColor() const { return currentThemeFlavor().storeAccentColor(); }
    QColor paymentMethodIconColor() const { return currentThemeFlavor().paymentMethodIconColor(); }
    // Unlike successColor() this one notifies, so a page that changes flavour should bind to this
    // one.
    QColor pageSuccessColor() const { return currentThemeFlavor().pageSuccessColor(); }
    QColor globalModeColor() const { return currentThemeFlavor().globalModeColor(); }
    QColor splitModeColor() const { return currentThemeFlavor().splitModeColor(); }
    QColor channelColor() const { return currentThemeFlavor().channelColor(); }
    QColor diagnosticsIconColor() const { return currentThemeFlavor().diagnosticsIconColor(); }
    QColor probeAnsweredColor() const { return currentThemeFlavor().probeAnsweredColor(); }
    // Returned as an int, not as a string that can be drawn; icon() is the method that turns a
    // code point into a glyph.
    int shareIcon() const { return currentThemeFlavor().shareIcon(); }
    // Kept apart from shareIcon() because the number says nothing about direction. Both notify
    // through the same signal, so a view that reads both stays consistent after a refresh.
    bool shareIconMirrored() const { return currentThemeFlavor().shareIconMirrored(); }
    // An int like shareIcon(); it may change with the flavour, so a glyph made from it should be
    // computed in a binding.
    int dataIcon() const { return currentThemeFlavor().dataIcon(); }
    int timeIcon() const { return currentThemeFlavor().timeIcon(); }

    // Style names: "popup", "outlinedPill", "filledPill", "tour", "elevated".
    Q_INVOKABLE QVariantMap buttonLook(const QString &style, bool focused, bool disabled) const;
    // Does not depend on the flavour by itself; a binding runs again only if the code point it
    // passes comes from a property that notifies.
    Q_INVOKABLE QString icon(int designCodePoint) const;
    // Puts "qrc:/" before the path and checks nothing: "a/b.png" gives "qrc:/a/b.png", and an
    // empty path gives "qrc:/", so callers must test for empty first.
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
    // The notify signal of every property that is neither CONSTANT nor aliasRevision. One emit
    // therefore makes all bindings on them run again, so it should follow a real change of
    // flavour.
    void flavorChanged();
    // Emitted from the event loop and not from inside a lookup, so a binding that started the
    // lookup has finished by then.
    void aliasRevisionChanged();

private:
    // Reached in two ways: when the alias cache reports growth and when a futureAsset() resolution
    // ends. One resolution may thus raise the revision more than once, which only costs another
    // evaluation.
    void bumpAliasRevision();
    // A free coroutine that writes the private asset containers below, hence the friendship.
    friend QCoro::Task<> resolveFutureAsset(ThemeBridge *bridge, QString templ, QString key);

    // Not owned: the object must outlive the bridge, which calls it on each asset lookup.
    AliasAssets &m_aliases;
    // Only goes up, one step for each queued bump, and is not reset by refresh().
    int m_aliasRevision = 0;
    // Entries are kept for the life of the bridge, "none" included, so an asset is resolved at
    // most once for each key.
    QHash<QString, QString> m_futureAssets;   // filled template -> URL or "none"
    // Keys with a resolution under way. A binding may call futureAsset() many times before the
    // answer is there, and this set stops each call from starting another one.
    QSet<QString> m_pendingAssets;
};

} // namespace vx
