#pragma once

#include "ui/page_state.h"
#include "core/translation.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vx {

inline constexpr auto kEventLanguageSwitch = "lang_code_switch";

class LanguageChoice;
class SettingsEvents;
class SettingsPrompts;

// The languages page: the supported languages, each named in itself; choosing one switches the
// texts at once and says so in the new language.
class LanguagesPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    // One map per supported language: code, name (in that language), current (flag).
    Q_PROPERTY(QVariantList languages READ languages NOTIFY changed)

public:
    using Takes = PagePorts<LanguageChoice &, SettingsPrompts &, SettingsEvents &, const Translator &>;
    LanguagesPageState(LanguageChoice &language, SettingsPrompts &prompts, SettingsEvents &events,
                       const Translator &texts, QObject *parent = nullptr);

    QVariantList languages() const;

    Q_INVOKABLE void switchLanguage(const QString &code);

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    LanguageChoice &m_language;
    SettingsPrompts &m_prompts;
    SettingsEvents &m_events;
    const Translator &m_texts;
};

} // namespace vx
