/*
 * Connects the guided tours to the client by forwarding their questions and requests to the API
 * client, the user model, the image store and the router. Only the router's stage adds logic,
 * translating page words into routes and actions.
 */
#include "app/tour_wiring.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "core/async.h"
#include "core/page_presence.h"
#include "platform/image_store.h"
#include "ui/action_dispatcher.h"
#include "ui/app_router.h"

namespace vx {

QCoro::Task<QList<QJsonObject>> ApiTourFeedSource::fetchTourFeed(QString language)
{
    return m_api.fetchTourFeed(std::move(language));
}

bool UserTourViewer::pageOnScreen() const
{
    return m_pages.pageOnScreen();
}

QString UserTourViewer::userType() const
{
    return m_user.userTypeOf();
}

bool UserTourViewer::isAdmin() const
{
    return m_user.isAdminUser();
}

void ImageStoreTourPictures::precache(const QUrl &url)
{
    // Started without waiting, and the result is dropped; fetch() makes the same call for callers
    // that need the outcome.
    startDetached(m_images.precache(url));
}

QUrl ImageStoreTourPictures::localUrl(const QUrl &url) const
{
    return m_images.localUrl(url);
}

QCoro::Task<bool> ImageStoreTourPictures::fetch(QUrl url)
{
    co_return co_await m_images.precache(std::move(url));
}

bool RouterTourStage::pageOnScreen() const
{
    return m_router.hasMountedPage();
}

bool RouterTourStage::isPageOnTop(const QString &page) const
{
    const std::optional<RouteId> route = routeOfWord(page);
    if (!route || m_router.stack().isEmpty())
        return false;
    // Only the path is compared, so "/a?x=1" counts as "/a".
    const QString current = QUrl(m_router.currentLocation()).path();
    return current == routeLocation(*route);
}

int RouterTourStage::openInterstitialCount() const
{
    // Without a counting function no advert counts as open.
    return m_interstitials ? m_interstitials() : 0;
}

void RouterTourStage::goToPage(const QString &page)
{
    ActionOptions options;
    options.go = true;
    options.allowExternal = false;
    m_actions.dispatchAction(page, options);
}

} // namespace vx
