#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vx {

struct TrOptions
{
    QString defaultText;   // answered (unfilled) when the key has no text
    QString lang;          // empty: the current language
    QVariantMap params;    // named values for the {{name}} placeholders
};

// Translation of a key in the current (or given) language.
QString tr(const QString &key, const TrOptions &options = {});
// Translation of the first key of the list that has a text.
QString trFirstOf(const QStringList &keys, const TrOptions &options = {});

} // namespace vx
