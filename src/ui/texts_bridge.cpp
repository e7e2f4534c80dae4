#include "ui/texts_bridge.h"

#include "ui/app_root_state.h"
#include "core/locale_model.h"
#include "core/qml_instances.h"

#include <QRegularExpression>

namespace vx {

TextsBridge::TextsBridge(const AppRootState &root, const LocaleModel &locale, QObject *parent)
    : QObject(parent), m_locale(locale)
{
    connect(&root, &AppRootState::localeChanged, this, [this] {
        ++m_revision;
        Q_EMIT revisionChanged();
    });
}

TextsBridge *TextsBridge::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<TextsBridge>(engine, "Texts");
}

QString TextsBridge::tr(const QString &key, int) const
{
    return m_locale.translate(key);
}

QString TextsBridge::trFirstOf(const QStringList &keys, int) const
{
    return m_locale.translateFirstOf(keys);
}

bool TextsBridge::isHtmlText(const QString &text) const
{
    static const QRegularExpression closingTag(QStringLiteral("</[a-zA-Z][a-zA-Z0-9]*\\s*>"));
    return closingTag.match(text).hasMatch();
}

} // namespace vx
