#pragma once

#include "ui/dialog_host.h"

#include <QString>

namespace vx {

// The popup of a failed product query: the brand's error image, the red title and the message.
DialogRequest buildProductsErrorDialog(const Translator &texts, const QString &message);

} // namespace vx
