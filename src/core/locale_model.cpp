/*
 * Turns text keys into display text in the current language and fills the {{name}} placeholders of
 * texts and links. Built-in JSON tables and server tables are merged per language into one set, in
 * which server entries win whichever arrives first. The translate and translateFirstOf calls look
 * a key up there and pass the text found to fillPlaceholders, which joins the standard variables
 * with the caller's own. Links take a separate path that decides by host whether user values go
 * in. setLanguage and mergeServerTable send no signal, so bindings follow them once
 * notifyListeners runs.
 */
#include "core/locale_model.h"

#include "core/app_statics.h"
#include "core/logging.h"
#include "core/qml_instances.h"
#include "core/remote_config.h"

#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace vx {

namespace {

// The languages setLanguage accepts and whose built-in tables the constructor loads. A further
// language needs a JSON table of the same name among the resources.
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
    // Null rather than a text: appDisplayName tests for null to fall back to the "app_name" key.
    return {};
}

// The user's own values: filled only into links to our own hosts.
const QStringList &secretVariables()
{
    // The order matters: fillLinkPlaceholders pairs these names by index with its list of token,
    // uid and name, so both lists must keep the same order and length.
    static const QStringList names{QStringLiteral("token"), QStringLiteral("uid"), QStringLiteral("name")};
    return names;
}

// The lower-cased host of a bare host name or a full URL, without port or path; empty for blank
// input.
QString hostOf(const QString &hostOrUrl)
{
    const QString trimmed = hostOrUrl.trimmed();
    if (trimmed.isEmpty())
        return {};
    // Without a scheme QUrl would read a bare host name as a path and report an empty host.
    const QUrl url = trimmed.contains(QLatin1String("://")) ? QUrl(trimmed)
                                                              : QUrl(QStringLiteral("https://") + trimmed);
    return url.host().toLower();
}

// Capitalises a script subtag and upper-cases a region one, as QLocale reads them.
QString localeSubtag(const QString &part)
{
    // Four letters mark a script, so "hans" becomes "Hans"; other lengths are taken as a region,
    // so "cn" becomes "CN".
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
        // "zh_Hans_CN" gives "zh_hans" and the region is ignored; "zh_TW" gives "zh_tw", which is
        // not supported and falls back to simplified Chinese. A lone "zh" gives "zh_" and ends the
        // same way.
        const QString combined = (parts.value(0) + QLatin1Char('_') + parts.value(1)).toLower();
        return isSupported(combined) ? combined : QString::fromLatin1(kLangSimplifiedChinese);
    }
    return QString::fromLatin1(kLangEnglish);
}

QString languageForSystemLocale(const QLocale &locale)
{
    // Unset script and territory are left out, so the second part may be either a script or a
    // territory.
    QStringList parts{QLocale::languageToCode(locale.language())};
    if (locale.script() != QLocale::AnyScript)
        parts << QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        parts << QLocale::territoryToCode(locale.territory());
    return languageForLocaleText(parts.join(QLatin1Char('_')));
}

LocaleModel::LocaleModel(const QLocale &systemLocale, std::shared_ptr<const ConfigValues> config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    // App-name keys, most specific first.
    const QString source = clipboardSource();
    // Skips empty suffixes and keys already listed, so a source without "|" is not added twice and
    // an empty source adds nothing.
    auto addKey = [this](const QString &suffix) {
        const QString key = QStringLiteral("app_name_") + suffix;
        if (!suffix.isEmpty() && !m_appNameKeys.contains(key))
            m_appNameKeys << key;
    };
    // A source "a|b" gives the suffixes "a|b", "a", "b", then the two fixed ones. The source is
    // read once here: a later change of it does not alter the keys.
    addKey(source);
    for (const QString &part : source.split(QLatin1Char('|')))
        addKey(part);
    addKey(QStringLiteral("sorvek"));
    addKey(QStringLiteral("pirn"));

    // Set before the tables load, because mergeAssetTranslations compares each table's language
    // with the current one to decide whether to notify.
    setLanguage(languageForSystemLocale(systemLocale));

    // The built-in tables; a missing or broken one is skipped.
    for (const QString &l : supportedLanguages()) {
        QFile file(QStringLiteral(":/lib/l10n/%1.json").arg(l));
        if (file.open(QIODevice::ReadOnly))
            mergeAssetTranslations(l, file.readAll());
    }
}

LocaleModel *LocaleModel::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<LocaleModel>(engine, "LocaleModel");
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

// Looks in one language's table, with no second look in another language. On a miss a non-null
// default, even an empty one, is returned as it stands with its placeholders unfilled; without a
// default the key itself is filled and returned.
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
    // The search covers the current language and ignores options.lang, which is overwritten below
    // so that translate reads the same table.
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

// Built anew on each call, so a changed device, user or language shows in the next text. "lang" is
// the current language even when TrOptions names another table.
QVariantMap LocaleModel::standardVariables() const
{
    // The token is left out: displayed text never carries it (see fillLinkPlaceholders).
    const QString &uid = m_userId;
    const QString &name = m_userName;
    return {
        {QStringLiteral("app"), appWord()},
        {QStringLiteral("source"), QStringLiteral("sorvek")},
        {QStringLiteral("clipboardSource"), clipboardSource()},
        {QStringLiteral("channel"), channel()},
        {QStringLiteral("platform"), QStringLiteral("macos")},
        {QStringLiteral("device"), m_deviceId},
        {QStringLiteral("osVersion"), osVersion()},
        {QStringLiteral("lang"), m_language},
        {QStringLiteral("bundleID"), bundleId()},
        {QStringLiteral("version"), appVersion()},
        {QStringLiteral("build"), buildNumber()},
        {QStringLiteral("officialWeb"), officialWeb(*m_config)},
        {QStringLiteral("uid"), uid},
        {QStringLiteral("name"), name},
    };
}

QString LocaleModel::fillWith(const QString &text, const QVariantMap &variables) const
{
    if (text.isNull())
        return {};
    // Most texts hold no placeholder: they need no pattern (which costs a compilation first).
    if (!text.contains(QStringLiteral("{{")))
        return text;
    // Two or more braces on each side, with the shortest run between them; the dot does not match
    // a line break, so a placeholder must stand on one line.
    static const QRegularExpression placeholder(QStringLiteral("\\{{2,}.*?\\}{2,}"));
    QString result;
    qsizetype last = 0;
    // Matches run over the original text, so a filled-in value that itself contains "{{...}}" is
    // not filled again.
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString whole = match.captured(0);
        // Cuts two characters from each end: "{{name}}" has 8, and mid(2, 4) leaves "name". With
        // three braces a side the name keeps one brace on each end, "{name}".
        const QString name = whole.mid(2, whole.size() - 4);
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const auto value = variables.constFind(name);
        // An unknown name stays as written, braces included.
        result += value != variables.cend() ? valueToString(*value) : whole;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

QString LocaleModel::fillPlaceholders(const QString &text, const QVariantMap &params) const
{
    QVariantMap variables = standardVariables();
    // Inserted last, so a caller's parameter replaces a standard variable of the same name.
    for (auto it = params.begin(); it != params.end(); ++it)
        variables.insert(it.key(), it.value());
    return fillWith(text, variables);
}

QString LocaleModel::fillLinkPlaceholders(const QString &link, const LinkContext &context,
                                         const QVariantMap &params) const
{
    const QUrl url(link.trimmed());
    const QString host = url.host().toLower();
    // The check for an empty host is needed because hostOf gives an empty text for a blank chosen
    // host, which would otherwise equal the host of a link without one.
    const bool ownHost = url.scheme() == QLatin1String("https") && !host.isEmpty()
                         && (host == hostOf(context.chosenHost) || host == hostOf(officialWeb(*m_config)));
    const QStringList user{context.token, context.uid, context.name};
    QVariantMap variables = standardVariables();
    // Runs for foreign links too: standardVariables already holds uid and name, and the blank
    // values must overwrite them.
    for (qsizetype i = 0; i < secretVariables().size(); ++i)
        variables.insert(secretVariables().at(i), ownHost ? user.at(i) : QString());
    for (auto it = params.begin(); it != params.end(); ++it)
        variables.insert(it.key(), it.value());
    return fillWith(link, variables);
}

QString LocaleModel::appDisplayName() const
{
    TrOptions options;
    // Without a default, translateFirstOf would show the last key's name when no app-name key has
    // a text.
    options.defaultText = fixedAppName(m_language);
    if (options.defaultText.isNull())
        options.defaultText = translate(QStringLiteral("app_name"));
    return translateFirstOf(m_appNameKeys, options);
}

bool LocaleModel::isSupportedLanguage(const QString &lang)
{
    return isSupported(lang);
}

void LocaleModel::setLanguage(const QString &lang)
{
    // Keeps the current language on unsupported input, so m_language stays one of the supported
    // codes.
    if (!isSupported(lang))
        return;
    m_language = lang;
}

QCoro::Task<> LocaleModel::waitReady()
{
    co_await m_ready.wait();
}

void LocaleModel::mergeServerTable(const QString &lang, const Table &table)
{
    // The stored server table is replaced whole, but the merged one is added to: a key that a
    // newer server table drops keeps its earlier text there.
    m_serverTables.insert(lang, table);
    Table merged = m_tables.value(lang);
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        merged.insert(it.key(), it.value());
    m_tables.insert(lang, merged);
}

QLocale LocaleModel::currentLocale() const
{
    const QStringList parts = m_language.split(QLatin1Char('_'));
    if (parts.size() > 2 || parts.value(0).isEmpty())
        return QLocale(QLocale::English);
    // "zh_hans" becomes "zh_Hans", a form QLocale can parse. More than two parts, or a language
    // QLocale does not know, gives English.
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
    // Collected apart and stored at the end, so one non-text value rejects the whole table and
    // leaves the held entries untouched.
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
    // With "a" held and "a" and "b" in the asset, "a" keeps its held text and "b" is added. A
    // second asset table therefore cannot change entries of the first.
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        merged.insert(it.key(), it.value());
    m_tables.insert(lang, merged);
    if (lang == m_language)
        notifyListeners();
}

void LocaleModel::notifyListeners()
{
    // Raised before the signal, so a binding that re-evaluates on changed reads the new number.
    ++m_revision;
    Q_EMIT changed();
}

} // namespace vx
