#include "core/locale_model.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/config_fanout.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "app/service_registration.h"
#include "core/telemetry_agent.h"
#include "core/time_text.h"

#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace vx {

namespace {

using namespace std::chrono_literals;

// Within this time a repeated detection of the same country is not recorded again.
constexpr qint64 kSameCountryQuietMs = 3000;

const QStringList &supportedLanguages()
{
    static const QStringList langs{QString::fromLatin1(kLangEnglish),
                                   QString::fromLatin1(kLangSimplifiedChinese)};
    return langs;
}

bool isSupported(const QString &lang)
{
    return supportedLanguages().contains(lang);
}

// The product name shown before any app-name key has a text.
QString fixedAppName(const QString &lang)
{
    if (lang == QLatin1String(kLangEnglish))
        return QStringLiteral("SorvekVPN");
    if (lang == QLatin1String(kLangSimplifiedChinese))
        return QStringLiteral("索维克VPN");
    return {};
}

// The user's own values: filled only into links to our own hosts.
const QStringList &secretVariables()
{
    static const QStringList names{QStringLiteral("token"), QStringLiteral("uid"), QStringLiteral("name")};
    return names;
}

QCoro::Task<> setPrefStringLater(QString key, QString value)
{
    if (PreferenceStore *prefs = preferencesIfReady())
        co_await prefs->setPrefString(key, value);
}

QCoro::Task<> setPrefIntLater(QString key, qint64 value)
{
    if (PreferenceStore *prefs = preferencesIfReady())
        co_await prefs->setPrefInt(key, value);
}

void setAnalyticsDefault(const QString &name, const QVariant &value)
{
    if (AnalyticsService *service = analytics())
        service->setDefaultEventParameters({{name, value}});
    setTelemetryAttributes({{name, value}});
}

QString hostOf(const QString &hostOrUrl)
{
    const QString trimmed = hostOrUrl.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url = trimmed.contains(QLatin1String("://")) ? QUrl(trimmed)
                                                              : QUrl(QStringLiteral("https://") + trimmed);
    return url.host().toLower();
}

QString messageOf(std::exception_ptr error)
{
    if (const auto hook = configFanout().errorMessageOf)
        return hook(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

// Capitalises a script subtag and upper-cases a region one, as QLocale reads them.
QString localeSubtag(const QString &part)
{
    if (part.size() == 4)
        return part.left(1).toUpper() + part.mid(1).toLower();
    return part.toUpper();
}

} // namespace

QString languageForLocaleText(const QString &localeText)
{
    const QStringList parts = localeText.split(QLatin1Char('_'));
    const QString first = parts.value(0).toLower();
    if (isSupported(first))
        return first;
    if (first == QLatin1String("zh")) {
        const QString combined = (parts.value(0) + QLatin1Char('_') + parts.value(1)).toLower();
        return isSupported(combined) ? combined : QString::fromLatin1(kLangSimplifiedChinese);
    }
    return QString::fromLatin1(kLangEnglish);
}

QString languageForSystemLocale(const QLocale &locale)
{
    QStringList parts{QLocale::languageToCode(locale.language())};
    if (locale.script() != QLocale::AnyScript)
        parts << QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        parts << QLocale::territoryToCode(locale.territory());
    return languageForLocaleText(parts.join(QLatin1Char('_')));
}

LocaleModel::LocaleModel(const QLocale &systemLocale, QObject *parent)
    : QObject(parent)
{
    // 1. App-name keys, most specific first.
    const QString source = clipboardSource();
    auto addKey = [this](const QString &suffix) {
        const QString key = QStringLiteral("app_name_") + suffix;
        if (!suffix.isEmpty() && !m_appNameKeys.contains(key))
            m_appNameKeys << key;
    };
    addKey(source);
    for (const QString &part : source.split(QLatin1Char('|')))
        addKey(part);
    addKey(QStringLiteral("sorvek"));
    addKey(QStringLiteral("pirn"));

    // 2-3. The saved language, else the system's.
    QString lang;
    if (PreferenceStore *prefs = preferencesIfReady())
        lang = prefs->getPrefString(QString::fromLatin1(kPrefLangCode)).value_or(QString());
    if (!isSupported(lang))
        lang = languageForSystemLocale(systemLocale);
    setLanguage(lang);
    setCurrentLanguage(lang);

    // 4. The built-in tables; a missing or broken one is skipped.
    for (const QString &l : supportedLanguages()) {
        QFile file(QStringLiteral(":/lib/l10n/%1.json").arg(l));
        if (file.open(QIODevice::ReadOnly))
            mergeAssetTranslations(l, file.readAll());
    }
}

LocaleModel &LocaleModel::instance()
{
    static LocaleModel *model = new LocaleModel(QLocale::system());
    return *model;
}

LocaleModel *LocaleModel::create(QQmlEngine *, QJSEngine *)
{
    LocaleModel *model = &instance();
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

LocaleModel &translationServiceOf()
{
    return LocaleModel::instance();
}

QString LocaleModel::tr(const QString &key, const QVariantMap &params) const
{
    TrOptions options;
    options.params = params;
    return translate(key, options);
}

QString LocaleModel::translate(const QString &key, const TrOptions &options) const
{
    return translate(key, options, m_tables);
}

QString LocaleModel::translate(const QString &key, const TrOptions &options, const Tables &data) const
{
    const QString lang = options.lang.isEmpty() ? m_language : options.lang;
    const auto table = data.constFind(lang);
    if (table != data.cend()) {
        const auto text = table->constFind(key);
        if (text != table->cend())
            return fillPlaceholders(*text, options.params);
    }
    if (!options.defaultText.isNull())
        return options.defaultText;
    return fillPlaceholders(key, options.params);
}

QString LocaleModel::translateFirstOf(const QStringList &keys, const TrOptions &options) const
{
    return translateFirstOf(keys, options, m_tables);
}

QString LocaleModel::translateFirstOf(const QStringList &keys, const TrOptions &options,
                                      const Tables &data) const
{
    const Table table = data.value(m_language);
    for (const QString &key : keys) {
        if (table.contains(key)) {
            TrOptions resolved = options;
            resolved.lang = m_language;
            return translate(key, resolved, data);
        }
    }
    if (!options.defaultText.isNull())
        return options.defaultText;
    return keys.isEmpty() ? QString(QLatin1String("")) : keys.last();
}

QVariantMap LocaleModel::standardVariables() const
{
    // The token is left out: displayed text never carries it (see fillLinkPlaceholders).
    const auto hook = configFanout().currentUserField;
    const auto userField = [&hook](const QString &field) { return hook ? hook(field) : QString(); };
    return {
        {QStringLiteral("app"), appWord()},
        {QStringLiteral("source"), QStringLiteral("sorvek")},
        {QStringLiteral("clipboardSource"), clipboardSource()},
        {QStringLiteral("channel"), channel()},
        {QStringLiteral("platform"), QStringLiteral("macos")},
        {QStringLiteral("device"), deviceId()},
        {QStringLiteral("osVersion"), osVersion()},
        {QStringLiteral("lang"), currentLanguage()},
        {QStringLiteral("bundleID"), bundleId()},
        {QStringLiteral("version"), appVersion()},
        {QStringLiteral("build"), buildNumber()},
        {QStringLiteral("officialWeb"), officialWeb()},
        {QStringLiteral("uid"), userField(QStringLiteral("uid"))},
        {QStringLiteral("name"), userField(QStringLiteral("name"))},
    };
}

QString LocaleModel::fillWith(const QString &text, const QVariantMap &variables) const
{
    if (text.isNull())
        return {};
    static const QRegularExpression placeholder(QStringLiteral("\\{{2,}.*?\\}{2,}"));
    QString result;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString whole = match.captured(0);
        const QString name = whole.mid(2, whole.size() - 4);
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const auto value = variables.constFind(name);
        result += value != variables.cend() ? valueToString(*value) : whole;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

QString LocaleModel::fillPlaceholders(const QString &text, const QVariantMap &params) const
{
    QVariantMap variables = standardVariables();
    for (auto it = params.begin(); it != params.end(); ++it)
        variables.insert(it.key(), it.value());
    return fillWith(text, variables);
}

QString LocaleModel::fillLinkPlaceholders(const QString &link, const QVariantMap &params) const
{
    const QUrl url(link.trimmed());
    const QString host = url.host().toLower();
    const bool ownHost = url.scheme() == QLatin1String("https") && !host.isEmpty()
                         && (host == hostOf(HostState::instance().chosenHost()) || host == hostOf(officialWeb()));
    const auto userField = configFanout().currentUserField;
    QVariantMap variables = standardVariables();
    for (const QString &name : secretVariables())
        variables.insert(name, ownHost && userField ? userField(name) : QString());
    for (auto it = params.begin(); it != params.end(); ++it)
        variables.insert(it.key(), it.value());
    return fillWith(link, variables);
}

QString LocaleModel::appDisplayName() const
{
    TrOptions options;
    options.defaultText = fixedAppName(m_language);
    if (options.defaultText.isNull())
        options.defaultText = translate(QStringLiteral("app_name"));
    return translateFirstOf(m_appNameKeys, options);
}

void LocaleModel::setLanguage(const QString &lang)
{
    AnalyticsService *service = analytics();
    const QString langCode = QStringLiteral("lang_code");
    if (lang == m_language && service && service->defaultParameters().contains(langCode))
        return;
    m_language = lang;
    setAnalyticsDefault(langCode, lang);
}

void LocaleModel::refreshShell() const
{
    const ConfigFanout fanout = configFanout();
    if (fanout.refreshWindowTitle)
        fanout.refreshWindowTitle();
    if (fanout.refreshTrayMenu)
        fanout.refreshTrayMenu();
}

void LocaleModel::changeLanguage(const QString &lang, const std::function<void(const QString &)> &onChanged)
{
    if (lang == m_language || !isSupported(lang))
        return;
    const ConfigFanout fanout = configFanout();
    if (fanout.beforeLanguageChange)
        fanout.beforeLanguageChange();
    setLanguage(lang);
    setCurrentLanguage(lang);
    startDetached(setPrefStringLater(QString::fromLatin1(kPrefLangCode), lang));
    if (fanout.afterLanguageChange)
        fanout.afterLanguageChange();

    refreshShell();
    if (onChanged)
        onChanged(lang);
    notifyListeners();

    startDetached(loadTranslations(lang));
    startDetached(refreshConfigForLanguage());
    if (fanout.refreshRegionNames)
        fanout.refreshRegionNames(lang);
}

QCoro::Task<> LocaleModel::refreshConfigForLanguage()
{
    RefreshConfigOptions options;
    options.maxAge = 60s;
    options.reapplyCached = true;
    co_await refreshConfig(options);
    notifyListeners();
}

QCoro::Task<> LocaleModel::loadTranslations(QString lang)
{
    if (lang.isEmpty())
        lang = m_language;
    const QString flag = QString::fromLatin1(kTranslationPath);
    RefetchOptions refetch;
    refetch.lang = lang;
    if (isInFlight(flag)) {
        // The fetch in flight loads this language's table once it ends.
        m_pendingTranslationLang = lang;
    } else if (needsRefetch(flag, refetch)) {
        if (beginInFlight(flag)) {
            std::exception_ptr failure;
            try {
                const auto fetch = configFanout().fetchTranslations;
                if (!fetch)
                    throw std::runtime_error("translations endpoint not available");
                const QVariantMap server = co_await fetch(lang);
                MarkFetchedOptions mark;
                mark.lang = lang;
                markFetched(flag, mark);
                Table serverTable;
                for (auto it = server.begin(); it != server.end(); ++it)
                    serverTable.insert(it.key(), it.value().toString());
                m_serverTables.insert(lang, serverTable);
                Table merged = m_tables.value(lang);
                for (auto it = serverTable.cbegin(); it != serverTable.cend(); ++it)
                    merged.insert(it.key(), it.value());
                m_tables.insert(lang, merged);
                refreshShell();
                endInFlight(flag);
                notifyListeners();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                endInFlight(flag);
                co_await handleLocaleError(failure);
            }
            const QString pending = std::exchange(m_pendingTranslationLang, QString());
            if (!pending.isEmpty() && pending != lang)
                co_await loadTranslations(pending);
        }
    }
    if (!m_ready) {
        m_ready = true;
        m_readyNotifier.notifyAll();
    }
}

QCoro::Task<> LocaleModel::waitReady()
{
    if (!m_ready)
        co_await m_readyNotifier.wait();
}

QCoro::Task<> LocaleModel::handleLocaleError(std::exception_ptr error)
{
    QString message = messageOf(error);
    if (message.isEmpty())
        message = translate(QStringLiteral("unexpected_error"));
    if (message != QLatin1String("invalid token") && message != QLatin1String("invalid user"))
        co_return;
    const ConfigFanout fanout = configFanout();
    if (!fanout.hasNavigatorContext || !fanout.hasNavigatorContext())
        co_return;
    if (!fanout.isAccountValid || !fanout.isAccountValid())
        co_return;
    if (fanout.showDeviceLoggedOutPopup)
        co_await fanout.showDeviceLoggedOutPopup(translate(QStringLiteral("device_logged_out_title")),
                                                 translate(QStringLiteral("device_logged_out_msg")));
    // The token is no longer valid: it is not sent back for revocation.
    if (fanout.logout)
        co_await fanout.logout(true);
}

QLocale LocaleModel::currentLocale() const
{
    const QStringList parts = m_language.split(QLatin1Char('_'));
    if (parts.size() > 2 || parts.value(0).isEmpty())
        return QLocale(QLocale::English);
    QString name = parts.value(0).toLower();
    if (parts.size() == 2)
        name += QLatin1Char('_') + localeSubtag(parts.value(1));
    const QLocale locale(name);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QLocale(QLocale::English);
    return locale;
}

void LocaleModel::mergeAssetTranslations(const QString &lang, const QByteArray &assetText)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(assetText, &parseError);
    if (parseError.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isNull())) {
        logMessage(QStringLiteral("translation table %1 is not a JSON object; skipped").arg(lang));
        return;
    }
    Table merged;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            logMessage(QStringLiteral("translation table %1 holds a non-text value; skipped").arg(lang));
            return;
        }
        merged.insert(it.key(), it.value().toString());
    }
    // Entries already held (a server load that came first) stay on top.
    const Table held = m_tables.value(lang);
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        merged.insert(it.key(), it.value());
    m_tables.insert(lang, merged);
    if (lang == m_language) {
        refreshShell();
        notifyListeners();
    }
}

void LocaleModel::notifyListeners()
{
    ++m_revision;
    Q_EMIT changed();
}

void LocaleModel::ensureCountryLoaded()
{
    if (m_countryLoaded)
        return;
    m_countryLoaded = true;
    std::optional<QString> saved;
    if (PreferenceStore *prefs = preferencesIfReady())
        saved = prefs->getPrefString(QString::fromLatin1(kPrefCountryCode));
    m_countryPrefPresent = saved.has_value();
    if (!saved)
        return;
    const QStringList parts = saved->split(QLatin1Char('_'));
    m_manualCountry = parts.value(0);
    const QString second = parts.size() > 1 ? parts.at(1) : QString();
    m_detectedCountry = second == QLatin1String("auto") ? m_manualCountry : second;
    m_autoCountry = parts.contains(QStringLiteral("auto"));
}

std::optional<QStringList> LocaleModel::countryCodeParts()
{
    PreferenceStore *prefs = preferencesIfReady();
    const std::optional<QString> saved =
        prefs ? prefs->getPrefString(QString::fromLatin1(kPrefCountryCode)) : std::nullopt;
    if (!saved)
        return std::nullopt;
    return saved->split(QLatin1Char('_'));
}

QString LocaleModel::manualCountry()
{
    ensureCountryLoaded();
    return m_manualCountry;
}

QString LocaleModel::detectedCountry()
{
    ensureCountryLoaded();
    return m_detectedCountry;
}

bool LocaleModel::isAutoCountry()
{
    ensureCountryLoaded();
    return m_autoCountry;
}

void LocaleModel::setIsAutoCountry(bool automatic)
{
    ensureCountryLoaded();
    m_autoCountry = automatic;
}

void LocaleModel::saveCountryCode()
{
    ensureCountryLoaded();
    const QString value = m_manualCountry + QLatin1Char('_')
                          + (m_autoCountry ? QStringLiteral("auto") : m_detectedCountry);
    startDetached(setPrefStringLater(QString::fromLatin1(kPrefCountryCode), value));
}

void LocaleModel::setManualCountry(const QString &code)
{
    ensureCountryLoaded();
    if (code == m_manualCountry)
        return;
    m_manualCountry = code;
    saveCountryCode();
    setAnalyticsDefault(QStringLiteral("country_manual"), code);
    // The node list depends on the country: fetch it again in every language.
    MarkFetchedOptions stale;
    stale.allLanguages = true;
    markFetched(QStringLiteral("node_list"), stale);
    notifyListeners();
}

void LocaleModel::setDetectedCountry(const QString &code)
{
    ensureCountryLoaded();
    const qint64 now = currentTime().toMSecsSinceEpoch();
    PreferenceStore *prefs = preferencesIfReady();
    const qint64 last = prefs ? prefs->getPrefInt(QString::fromLatin1(kPrefLastCcc)).value_or(0) : 0;
    const QString lastKey = QString::fromLatin1(kPrefLastCcc);
    if (code != m_detectedCountry) {
        m_detectedCountry = code;
        if (!m_autoCountry)
            saveCountryCode();
        setAnalyticsDefault(QStringLiteral("country"), code);
        startDetached(setPrefIntLater(lastKey, now));
        return;
    }
    if (now - last <= kSameCountryQuietMs)
        return;
    startDetached(setPrefIntLater(lastKey, now));
}

} // namespace vx
