#pragma once

#include "core/locale_model.h"

namespace vx::test {

// Makes the model show English with the English table of the source tree, as the texts the
// tests compare with; false when the table cannot be read.
bool loadEnglishTexts(LocaleModel &model);

// A locale model of its own that shows the English table.
class EnglishTexts : public LocaleModel
{
public:
    EnglishTexts();
};

} // namespace vx::test
