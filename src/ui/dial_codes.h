#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vx {

// The two-letter country code of a dial code ("+" put in front when missing): the first
// entry of the phone field's country list with that dial code; none for the empty text.
std::optional<QString> isoCodeForDialCode(const QString &dialCode);
// The dial code ("+" and digits) of a two-letter country code of the list; none when absent.
std::optional<QString> dialCodeForIsoCode(const QString &isoCode);
// Every country of the list, in its order.
QStringList phoneCountryCodes();

} // namespace vx
