/*
 * Hands translated text to QML and counts language changes, so that bindings which read the count
 * run again.
 */
#include "ui/texts_bridge.h"

#include "ui/app_root_state.h"
#include "content/web_content.h"
#include "core/locale_model.h"
#include "core/qml_instances.h"


namespace vx {

TextsBridge::TextsBridge(const AppRootState &root, const LocaleModel &locale, const ConfigValues &config,
                         QObject *parent)
    : QObject(parent), m_locale(locale), m_config(config)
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

// The int is ignored here; passing revision only makes the calling binding depend on it.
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
    // The vx:: prefix is needed: unqualified, the name would find this one-argument member and
    // hide the free function.
    return vx::isHtmlText(text, m_config);
}

} // namespace vx
