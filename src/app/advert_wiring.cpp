/*
 * Connects the advert code to the application's services by forwarding each call to an object held
 * by reference. Most methods pass their arguments straight on; the work done here lies in choosing
 * the web-content bases, the link options and the default text of a translation.
 */
#include "app/advert_wiring.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "content/web_content.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "platform/analytics_service.h"
#include "platform/image_store.h"
#include "ui/action_dispatcher.h"

namespace vx {

QCoro::Task<QList<QJsonObject>> ApiAdsFeed::fetchAdsFeed(QString language)
{
    return m_api.fetchAdsFeed(std::move(language));
}

QString UserAdAudience::userType() const
{
    return m_user.userTypeOf();
}

bool UserAdAudience::isAdminUser() const
{
    return m_user.isAdminUser();
}

QString WebContentAdRewriter::htmlBody(const QString &html) const
{
    // Hosts, language and official address are read on every call, so a change shows in the next
    // rewrite. The second flag is fixed here, whereas reference() passes on its caller's choice.
    return webContentUrl(html, webContentBases(m_hosts, m_language.language(), officialWeb(m_config)), WebContentMode{true, true});
}

QString WebContentAdRewriter::reference(const QString &text, bool officialBase) const
{
    return webContentUrl(text, webContentBases(m_hosts, m_language.language(), officialWeb(m_config)),
                         WebContentMode{false, officialBase});
}

QString WebContentAdRewriter::textContent(const QString &html) const
{
    return htmlTextContent(html);
}

void ClientAdViewServices::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

void ClientAdViewServices::openAdLink(const QString &link, const QVariantMap &parameters)
{
    LinkOptions options;
    options.eventName = QString::fromLatin1(kEventLaunchUrlAd);
    options.extraParams = parameters;
    // Advert links come from the backend: they open only what outside text may.
    options.origin = LinkOrigin::Outside;
    // The opening runs on as a detached task: the caller gets control back without learning
    // whether the link opened.
    startDetached(m_actions.openLinkOrRoute(link, options));
}

std::optional<QString> ClientAdViewServices::configValue(const QString &key) const
{
    return presentConfigValue(m_config, key);
}

QString ClientAdViewServices::translate(const QString &key, const QVariantMap &parameters) const
{
    TrOptions options;
    options.params = parameters;
    // The "time" parameter doubles as the default text: with "time" set to "5" that text is "5",
    // and without the parameter it is empty.
    options.defaultText = parameters.value(QStringLiteral("time")).toString();
    return m_locale.translate(key, options);
}

QUrl ClientAdViewServices::keptImage(const QUrl &remote) const
{
    // Answers at once from the store, whereas fetchImage() below hands back a task to await.
    return m_images.localUrl(remote);
}

QCoro::Task<bool> ClientAdViewServices::fetchImage(QUrl remote)
{
    return m_images.precache(std::move(remote));
}

} // namespace vx
