#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "core/app_statics.h" // currentLanguage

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

// Translation of a key in the current (or given) language.
// Inside a QObject subclass write vx::tr: an unqualified tr there is
// QObject::tr, which translates nothing.
QString tr(const QString &key, const TrOptions &options = {});
// Translation of the first key of the list that has a text.
QString trFirstOf(const QStringList &keys, const TrOptions &options = {});

// Marks a translation key that is kept in a constant or table and translated
// later, so the key check of the test suite finds it: trKey("plan_expired_title").
constexpr const char *trKey(const char *key) { return key; }

} // namespace vx
