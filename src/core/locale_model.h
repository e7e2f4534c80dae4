#pragma once

#include "core/async.h"
#include "core/translation.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

// Preference keys of the language and country settings.
inline constexpr auto kPrefLangCode = "langCode";
inline constexpr auto kPrefCountryCode = "countryCode";
inline constexpr auto kPrefLastCcc = "lastCCC";
// Freshness-cache path and in-flight flag of the server translations.
inline constexpr auto kTranslationPath = "translation";

// The language for a system locale text (language, script and region joined
// by "_"): "en" and "zh_hans" as they are, other Chinese forms "zh_hans",
// everything else "en".
QString languageForLocaleText(const QString &localeText);
QString languageForSystemLocale(const QLocale &locale);

// Translation tables of the supported languages and the country settings.
// QML reads it as the singleton LocaleModel; bindings that should follow a
// language switch also read `revision`: text: LocaleModel.revision, LocaleModel.tr("key").
// In C++ use translate / translateFirstOf (or vx::tr): a bare tr with a string
// literal on this class is QObject::tr.
class LocaleModel : public QObject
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

    // locale: the system locale to map when "langCode" holds no supported language.
    explicit LocaleModel(const QLocale &systemLocale, QObject *parent = nullptr);

    // The process instance, provided to every view.
    static LocaleModel &instance();
    static LocaleModel *create(QQmlEngine *, QJSEngine *);

    QString language() const { return m_language; }
    int revision() const { return m_revision; }
    const Tables &tables() const { return m_tables; }
    const Tables &serverTables() const { return m_serverTables; }
    QStringList appNameKeys() const { return m_appNameKeys; }

    Q_INVOKABLE QString tr(const QString &key, const QVariantMap &params = {}) const;
    QString translate(const QString &key, const TrOptions &options = {}) const;
    QString translate(const QString &key, const TrOptions &options, const Tables &data) const;
    QString translateFirstOf(const QStringList &keys, const TrOptions &options = {}) const;
    QString translateFirstOf(const QStringList &keys, const TrOptions &options, const Tables &data) const;

    // Fills the {{name}} placeholders of displayed text from the standard
    // variables and params; "uid" and "name" are the signed-in user's ("" when
    // signed out). The user's "token" is never filled here: it stays as written
    // (see fillLinkPlaceholders).
    QString fillPlaceholders(const QString &text, const QVariantMap &params = {}) const;
    // For a link about to be opened: the same, and the user's "token", "uid"
    // and "name" only when the link goes over HTTPS to the chosen API host or
    // the official web host; any other link gets them empty.
    QString fillLinkPlaceholders(const QString &link, const QVariantMap &params = {}) const;

    QString appDisplayName() const;

    void setLanguage(const QString &lang);
    // The user's language switch; onChanged gets the new language.
    void changeLanguage(const QString &lang, const std::function<void(const QString &)> &onChanged = {});
    // Loads the server table of lang (default: the current language) when due.
    QCoro::Task<> loadTranslations(QString lang = {});
    QCoro::Task<> handleLocaleError(std::exception_ptr error);
    QLocale currentLocale() const;

    // Merges an asset table (JSON text) under the entries already held.
    void mergeAssetTranslations(const QString &lang, const QByteArray &assetText);

    bool isReady() const { return m_ready; }
    QCoro::Task<> waitReady();

    // Country settings, read from "countryCode" at first use.
    QString manualCountry();
    QString detectedCountry();
    bool isAutoCountry();
    std::optional<QStringList> countryCodeParts();
    void setIsAutoCountry(bool automatic);
    void setManualCountry(const QString &code);
    void setDetectedCountry(const QString &code);
    void saveCountryCode();

    bool ipDetailsLookupFailed() const { return m_ipDetailsLookupFailed; }
    void setIpDetailsLookupFailed(bool failed) { m_ipDetailsLookupFailed = failed; }

    // Per-language stores filled by the FAQ and top-sites loaders.
    QHash<QString, QVariantList> &faqByLanguage() { return m_faqByLanguage; }
    QHash<QString, QVariantList> &topSitesByLanguage() { return m_topSitesByLanguage; }

    void notifyListeners();

Q_SIGNALS:
    void changed();

private:
    QVariantMap standardVariables() const;
    QString fillWith(const QString &text, const QVariantMap &variables) const;
    void ensureCountryLoaded();
    void refreshShell() const;
    QCoro::Task<> refreshConfigForLanguage();

    QString m_language = QString::fromLatin1(kLangEnglish);
    Tables m_tables;
    Tables m_serverTables;
    QStringList m_appNameKeys;
    QHash<QString, QVariantList> m_faqByLanguage;
    QHash<QString, QVariantList> m_topSitesByLanguage;
    bool m_ready = false;
    Notifier m_readyNotifier;
    bool m_ipDetailsLookupFailed = false;
    int m_revision = 0;
    // A language asked for while another server table was being fetched.
    QString m_pendingTranslationLang;

    bool m_countryLoaded = false;
    bool m_countryPrefPresent = false;
    QString m_manualCountry;
    QString m_detectedCountry;
    bool m_autoCountry = true;
};

// The process instance (there is one view tree).
LocaleModel &translationServiceOf();

} // namespace vx
