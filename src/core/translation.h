#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vx {

// Supported languages.
inline constexpr auto kLangEnglish = "en";
inline constexpr auto kLangSimplifiedChinese = "zh_hans";

struct TrOptions
{
    QString defaultText;   // null: none; otherwise answered (unfilled) when the key has no text
    QString lang;          // empty: the current language
    QVariantMap params;    // named values for the {{name}} placeholders
};

// The language texts are shown in and data is asked for in ("en", "zh_hans").
class LanguageSource
{
public:
    virtual ~LanguageSource() = default;
    virtual QString language() const = 0;
};

// Translated text. Whatever shows or reports text takes one of these from the
// composition root (the locale model) and asks it: texts.translate(QStringLiteral("key")).
// Its language is the current one.
class Translator : public LanguageSource
{
public:
    // The text of a key in the current (or given) language.
    virtual QString translate(const QString &key, const TrOptions &options = {}) const = 0;
    // The text of the first key of the list that has one.
    virtual QString translateFirstOf(const QStringList &keys, const TrOptions &options = {}) const = 0;
};

// Marks a translation key that is kept in a constant or table and translated
// later, so the key check of the test suite finds it: trKey("plan_expired_title").
constexpr const char *trKey(const char *key) { return key; }

} // namespace vx
