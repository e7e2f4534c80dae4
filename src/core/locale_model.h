#pragma once

#include "core/async.h"
#include "core/translation.h"
#include "core/storage_keys.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace vx {

class ConfigValues;

// Preference key of the chosen language.
// Freshness-cache path and in-flight flag of the server translations.
inline constexpr auto kTranslationPath = "translation";

// What a link to one of our own hosts may carry of the user: filled into the
// {{token}}, {{uid}} and {{name}} placeholders.
struct LinkContext
{
    QString chosenHost;
    QString token;
    QString uid;
    QString name;
};

// The language for a system locale text (language, script and region joined
// by "_"): "en" and "zh_hans" as they are, other Chinese forms "zh_hans",
// everything else "en".
QString languageForLocaleText(const QString &localeText);
QString languageForSystemLocale(const QLocale &locale);

// Translation tables of the supported languages and the country settings.
// QML reads it as the singleton LocaleModel; bindings that should follow a
// language switch also read `revision`: text: LocaleModel.revision, LocaleModel.tr("key").
// In C++ use translate / translateFirstOf: a bare tr with a string literal on
// this class is QObject::tr.
class LocaleModel : public QObject, public Translator
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString appDisplayName READ appDisplayName NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    using Table = QHash<QString, QString>;
    using Tables = QHash<QString, Table>;

    // systemLocale: the locale to map while no saved language is applied; config: the backend's
    // configuration, which names the official web address of the placeholders.
    LocaleModel(const QLocale &systemLocale, std::shared_ptr<const ConfigValues> config, QObject *parent = nullptr);

    // QML gets the root's instance.
    static LocaleModel *create(QQmlEngine *, QJSEngine *engine);

    QString language() const override { return m_language; }
    int revision() const { return m_revision; }
    const Tables &tables() const { return m_tables; }
    const Tables &serverTables() const { return m_serverTables; }
    QStringList appNameKeys() const { return m_appNameKeys; }

    Q_INVOKABLE QString tr(const QString &key, const QVariantMap &params = {}) const;
    QString translate(const QString &key, const TrOptions &options = {}) const override;
    QString translate(const QString &key, const TrOptions &options, const Tables &data) const;
    QString translateFirstOf(const QStringList &keys, const TrOptions &options = {}) const override;
    QString translateFirstOf(const QStringList &keys, const TrOptions &options, const Tables &data) const;

    // Fills the {{name}} placeholders of displayed text from the standard
    // variables and params; "uid" and "name" are the signed-in user's ("" when
    // signed out). The user's "token" is never filled here: it stays as written
    // (see fillLinkPlaceholders).
    QString fillPlaceholders(const QString &text, const QVariantMap &params = {}) const;
    // For a link about to be opened: the same, and the user's "token", "uid"
    // and "name" only when the link goes over HTTPS to the chosen API host or
    // the official web host; any other link gets them empty.
    QString fillLinkPlaceholders(const QString &link, const LinkContext &context,
                                 const QVariantMap &params = {}) const;

    QString appDisplayName() const;

    // The language of the tables and of language(); a language that is not
    // supported is ignored.
    void setLanguage(const QString &lang);
    static bool isSupportedLanguage(const QString &lang);
    QLocale currentLocale() const;

    // The {{device}} placeholder, known once the device identity is read.
    void setDeviceId(const QString &deviceId) { m_deviceId = deviceId; }
    // The {{uid}} and {{name}} placeholders: the signed-in user's ("" when signed out). The
    // composition root follows the account's record with it.
    void setSignedInUser(const QString &uid, const QString &name)
    {
        m_userId = uid;
        m_userName = name;
    }

    // Merges an asset table (JSON text) under the entries already held.
    void mergeAssetTranslations(const QString &lang, const QByteArray &assetText);
    // Keeps the server table of lang and lays it over the entries held.
    void mergeServerTable(const QString &lang, const Table &table);

    // Ready once the first server load ended, however it ended.
    bool isReady() const { return m_ready.isOpen(); }
    void markReady() { m_ready.open(); }
    QCoro::Task<> waitReady();

    void notifyListeners();

Q_SIGNALS:
    void changed();

private:
    QVariantMap standardVariables() const;
    QString fillWith(const QString &text, const QVariantMap &variables) const;

    std::shared_ptr<const ConfigValues> m_config;
    QString m_language = QString::fromLatin1(kLangEnglish);
    QString m_deviceId;
    QString m_userId;
    QString m_userName;
    Tables m_tables;
    Tables m_serverTables;
    QStringList m_appNameKeys;
    Latch m_ready;
    int m_revision = 0;
};

} // namespace vx
