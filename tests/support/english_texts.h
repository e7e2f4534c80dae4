#pragma once

#include "core/locale_model.h"
#include "support/config_map.h"

#include <memory>

namespace vx::test {

// Makes the model show English with the English table of the source tree, as the texts the
// tests compare with; false when the table cannot be read.
bool loadEnglishTexts(LocaleModel &model);

// A locale model of its own that shows the English table; config: the configuration its
// placeholders read, none by default.
class EnglishTexts : public LocaleModel
{
public:
    explicit EnglishTexts(std::shared_ptr<const ConfigValues> config = std::make_shared<ConfigMap>());
};

} // namespace vx::test
