/*
 * Asks a user without an account to register or sign in and turns the answer into navigation.
 * prompt() starts run() detached, which waits for the dialog, has accountRequiredRoute translate
 * the answer into a route word and then replaces, pushes or pops. The flag set in prompt() falls
 * once the dialog has answered, so further calls until then do nothing.
 */
#include "ui/account_required_dialog.h"

#include "core/async.h"
#include "core/translation.h"
#include "ui/app_router.h"
#include "ui/route_table.h"

namespace vx {

QVariantMap signInFooter(const QString &label)
{
    return {{QStringLiteral("kind"), QStringLiteral("answer")},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), QString::fromLatin1(kLoginAnswer)}};
}

DialogRequest buildAccountRequiredDialog(const Translator &texts)
{
    DialogRequest request;
    request.options = {
        {QStringLiteral("title"), texts.translate(QStringLiteral("account_required_title"))},
        {QStringLiteral("leadingMessage"), texts.translate(QStringLiteral("account_required_msg"))},
        {QStringLiteral("dismissLabel"), texts.translateFirstOf({QStringLiteral("account_required_register"), QStringLiteral("no_account_signup_button")})},
        {QStringLiteral("dismissFullWidth"), true},
        {QStringLiteral("footer"), signInFooter(texts.translateFirstOf({QStringLiteral("account_required_login"), QStringLiteral("login_existing_account")}))},
    };
    return request;
}

// A confirmed dialog leads to the Code route; otherwise only "login" or a word naming that route
// passes, so a plain close gives none.
std::optional<QString> accountRequiredRoute(const DialogHost::Result &answer)
{
    if (dialogConfirmed(answer))
        return routeName(RouteId::Code);
    const auto word = dialogAnswerText(answer);
    if (word && (*word == QLatin1String(kLoginAnswer) || routeNamed(*word) == RouteId::Code))
        return word;
    return std::nullopt;
}

void AccountRequiredPrompt::prompt(bool replace)
{
    if (m_prompting)
        return;
    m_prompting = true;
    startDetached(run(replace));
}

QCoro::Task<> AccountRequiredPrompt::run(bool replace)
{
    // Taken before the wait, since the user can move on while the dialog is open.
    const QString caller = m_router.currentLocation();
    const DialogHost::Result answer = co_await m_dialogs.show(buildAccountRequiredDialog(m_texts));
    m_prompting = false;
    const std::optional<QString> route = accountRequiredRoute(answer);
    // Only the page that asked is replaced or closed; one the user moved to meanwhile stays.
    const bool callerOnTop = m_router.currentLocation() == caller;
    if (route) {
        // A word with a route id takes that route's location; another becomes a path, as "login"
        // would become "/login".
        const std::optional<RouteId> id = routeOfWord(*route);
        const QString location = id ? routeLocation(*id) : QLatin1Char('/') + *route;
        if (replace && callerOnTop)
            m_router.replace(location);
        else
            m_router.push(location);
    } else if (replace && callerOnTop && m_router.canPop()) {
        m_router.pop();
    }
}

} // namespace vx
