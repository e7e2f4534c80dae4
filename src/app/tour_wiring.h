/*
 * Declares the adapters that let the tour feed and the tour overlay work against interfaces
 * instead of the client's services. Each adapter keeps references to what it is given and owns
 * none of it, so those services must outlive it.
 */
#pragma once

#include "content/tour_feed.h"
#include "ui/tour_overlay.h"

#include <functional>

namespace vx {

// Forward declarations are enough, as the classes below hold only references to these types.
class ActionDispatcher;
class ApiClient;
class AppRouter;
class ImageStore;
class PagePresence;
class UserModel;

// The guided tours' collaborators in the client: the API's feed, the signed-in user, the image
// store and the router.
class ApiTourFeedSource final : public TourFeedSource
{
public:
    explicit ApiTourFeedSource(ApiClient &api) : m_api(api) {}
    QCoro::Task<QList<QJsonObject>> fetchTourFeed(QString language) override;

private:
    ApiClient &m_api;
};

class UserTourViewer final : public TourViewer
{
public:
    UserTourViewer(const UserModel &user, const PagePresence &pages) : m_user(user), m_pages(pages) {}
    bool pageOnScreen() const override;
    QString userType() const override;
    bool isAdmin() const override;

private:
    const UserModel &m_user;
    const PagePresence &m_pages;
};

// Serves two interfaces from one store, so a picture cached through one is looked up in the same
// place through the other.
class ImageStoreTourPictures final : public TourPictureCache, public TourPictures
{
public:
    explicit ImageStoreTourPictures(ImageStore &images) : m_images(images) {}
    void precache(const QUrl &url) override;
    QUrl localUrl(const QUrl &url) const override;
    QCoro::Task<bool> fetch(QUrl url) override;

private:
    ImageStore &m_images;
};

class RouterTourStage final : public TourStage
{
public:
    // interstitials: how many interstitial adverts are open.
    RouterTourStage(AppRouter &router, ActionDispatcher &actions, std::function<int()> interstitials)
        : m_router(router), m_actions(actions), m_interstitials(std::move(interstitials))
    {
    }
    bool pageOnScreen() const override;
    bool isPageOnTop(const QString &page) const override;
    int openInterstitialCount() const override;
    void goToPage(const QString &page) override;

private:
    AppRouter &m_router;
    ActionDispatcher &m_actions;
    // May be empty. It is called at each question, so the count is not cached here.
    std::function<int()> m_interstitials;
};

} // namespace vx
