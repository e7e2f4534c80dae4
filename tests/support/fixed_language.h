#pragma once

#include "core/translation.h"

namespace vx::test {

// A language that stays as the test sets it.
struct FixedLanguage : LanguageSource
{
    QString value = QStringLiteral("en");
    QString language() const override { return value; }
};

} // namespace vx::test
