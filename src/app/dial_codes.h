#pragma once

#include <QString>

#include <optional>

namespace vx {

// The two-letter country code of a dial code ("+" put in front when missing): the first
// entry of the phone field's country list with that dial code; none for the empty text.
std::optional<QString> isoCodeForDialCode(const QString &dialCode);

} // namespace vx
