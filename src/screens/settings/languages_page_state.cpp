/*
 * Lists the two supported languages and passes a choice on to the language port. The port's change
 * signal makes views read the list again, which moves the current mark. The confirmation is left
 * to a callback that the port receives with the request.
 */
#include "screens/settings/languages_page_state.h"

#include "screens/settings/settings_ports.h"

namespace vx {

LanguagesPageState::LanguagesPageState(LanguageChoice &language, SettingsPrompts &prompts, SettingsEvents &events,
                                       const Translator &texts, QObject *parent)
    : PageState(parent), m_language(language), m_prompts(prompts), m_events(events), m_texts(texts)
{
}

void LanguagesPageState::onStart()
{
    trackConnection(m_language.onChanged(this, [this] { Q_EMIT changed(); }));
    Q_EMIT changed();
}

QVariantList LanguagesPageState::languages() const
{
    QVariantList list;
    const QString current = m_language.language();
    for (const char *code : {kLangEnglish, kLangSimplifiedChinese}) {
        const QString word = QString::fromLatin1(code);
        // The language is overridden for this one lookup, so each name is read from its own
        // language's texts whatever the current one is.
        TrOptions inItself;
        inItself.lang = word;
        list << QVariantMap{{QStringLiteral("code"), word},
                            {QStringLiteral("name"), m_texts.translate(word, inItself)},
                            {QStringLiteral("current"), word == current}};
    }
    return list;
}

void LanguagesPageState::switchLanguage(const QString &code)
{
    if (isDisposed())
        return;
    // The callback captures the ports and not the page, so it can still run after the page has
    // gone.
    SettingsPrompts &prompts = m_prompts;
    const Translator &texts = m_texts;
    m_language.changeLanguage(code, [&prompts, &texts](const QString &lang) {
        TrOptions options;
        options.params = {{QStringLiteral("lang"), texts.translate(lang)}};
        prompts.showSnackBar(texts.translate(QStringLiteral("language_set"), options));
    });
    // Logged on the request, without waiting for the callback.
    m_events.logEvent(QString::fromLatin1(kEventLanguageSwitch), {{QStringLiteral("type"), code}});
}

} // namespace vx
