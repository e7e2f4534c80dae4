/*
 * Offers translated texts to QML through one shared object, which raises a revision number at each
 * locale change.
 */
#include "app/texts_bridge.h"

#include "app/app_root_state.h"
#include "core/translation.h"

#include <QQmlEngine>
#include <QRegularExpression>

namespace vx {

TextsBridge::TextsBridge()
{
    connect(AppRootState::instance(), &AppRootState::localeChanged, this, [this] {
        ++m_revision;
        Q_EMIT revisionChanged();
    });
}

TextsBridge *TextsBridge::instance()
{
    static TextsBridge *bridge = new TextsBridge();
    return bridge;
}

TextsBridge *TextsBridge::create(QQmlEngine *, QJSEngine *)
{
    TextsBridge *bridge = instance();
    // The engine would otherwise own the returned singleton and delete it, while instance() keeps
    // handing out the same pointer.
    QQmlEngine::setObjectOwnership(bridge, QQmlEngine::CppOwnership);
    return bridge;
}

// The int is not read: a binding that passes the revision there is evaluated again when it
// changes.
QString TextsBridge::tr(const QString &key, int) const
{
    return vx::tr(key);
}

QString TextsBridge::trWith(const QString &key, const QVariantMap &params, int) const
{
    TrOptions options;
    options.params = params;
    return vx::tr(key, options);
}

QString TextsBridge::trFirstOf(const QStringList &keys, int) const
{
    return vx::trFirstOf(keys);
}

bool TextsBridge::isHtmlText(const QString &text) const
{
    // Only a closing tag counts: "<b>Hi</b>" matches, "a < b" and "<br>" do not.
    static const QRegularExpression closingTag(QStringLiteral("</[a-zA-Z][a-zA-Z0-9]*\\s*>"));
    return closingTag.match(text).hasMatch();
}

} // namespace vx
