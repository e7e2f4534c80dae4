#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class AppRootState;
class LocaleModel;
class ConfigValues;

// The views' one way to translated text. Read `revision` in a binding to follow a language change.
class TextsBridge : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Texts)
    QML_SINGLETON

    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    TextsBridge(const AppRootState &root, const LocaleModel &locale, const ConfigValues &config,
                QObject *parent = nullptr);
    // The root's texts, for QML.
    static TextsBridge *create(QQmlEngine *, QJSEngine *engine);

    int revision() const { return m_revision; }
    // Pass revision so the binding follows a language change.
    Q_INVOKABLE QString tr(const QString &key, int revision = 0) const;
    Q_INVOKABLE QString trFirstOf(const QStringList &keys, int revision = 0) const;
    // Whether a message line is HTML rather than plain text ("html_check_regex", else a closing tag).
    Q_INVOKABLE bool isHtmlText(const QString &text) const;

Q_SIGNALS:
    void revisionChanged();

private:
    const LocaleModel &m_locale;
    const ConfigValues &m_config;
    int m_revision = 0;
};

} // namespace vx
