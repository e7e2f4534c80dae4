#pragma once

#include "ui/dialog_host.h"

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class AppRouter;
class Translator;

// The value the sign-in text button of a dialog closes with.
inline constexpr auto kLoginAnswer = "login";

// The footer of a dialog whose text button signs in (closes with kLoginAnswer).
QVariantMap signInFooter(const QString &label);
// The prompt to register or sign in that pages needing an account show.
DialogRequest buildAccountRequiredDialog(const Translator &texts);
// Where an answer of the account prompt, the guest-status dialog and the guest offer leads:
// true -> "code", "login" or "code" -> that route, anything else -> none.
std::optional<QString> accountRequiredRoute(const DialogHost::Result &answer);

// The account prompt of the signed-in pages: its answer opens its route; with replace, a close
// that leads nowhere takes the calling page away, only while that page is still on top.
class AccountRequiredPrompt
{
public:
    AccountRequiredPrompt(DialogHost &dialogs, AppRouter &router, const Translator &texts)
        : m_dialogs(dialogs), m_router(router), m_texts(texts)
    {
    }
    void prompt(bool replace);

private:
    QCoro::Task<> run(bool replace);

    DialogHost &m_dialogs;
    AppRouter &m_router;
    const Translator &m_texts;
    // The pages below the one on top ask too: one prompt answers them all.
    bool m_prompting = false;
};

} // namespace vx
