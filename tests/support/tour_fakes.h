#pragma once

#include "content/tour_feed.h"
#include "core/translation.h"
#include "ui/tour_overlay.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace vx::test {

// The feeds per language as the test sets them; a language without one fails to load. fetched
// lists the languages asked for; beforeAnswer runs while a fetch is on its way.
class FakeTourSource final : public TourFeedSource
{
public:
    QHash<QString, QList<QJsonObject>> feeds;
    QStringList fetched;
    std::function<void(const QString &language)> beforeAnswer;

    QCoro::Task<QList<QJsonObject>> fetchTourFeed(QString language) override
    {
        fetched << language;
        if (beforeAnswer)
            beforeAnswer(language);
        if (!feeds.contains(language))
            throw std::runtime_error("no feed");
        co_return feeds.value(language);
    }
};

class FakeTourViewer final : public TourViewer
{
public:
    bool onScreen = true;
    QString type = QStringLiteral("free");
    bool admin = false;
    bool pageOnScreen() const override { return onScreen; }
    QString userType() const override { return type; }
    bool isAdmin() const override { return admin; }
};

// Pictures are kept once fetched (as "file:" plus the address), unless listed as broken.
class FakeTourPictures final : public TourPictureCache, public TourPictures
{
public:
    QStringList precached;
    QSet<QString> kept;
    QSet<QString> broken;
    void precache(const QUrl &url) override { precached << url.toString(); }
    QUrl localUrl(const QUrl &url) const override
    {
        return kept.contains(url.toString()) ? QUrl(QStringLiteral("file:///kept/") + url.fileName()) : QUrl();
    }
    QCoro::Task<bool> fetch(QUrl url) override
    {
        if (broken.contains(url.toString()))
            co_return false;
        kept.insert(url.toString());
        co_return true;
    }
};

class FakeTourStage final : public TourStage
{
public:
    bool onScreen = true;
    QString top = QStringLiteral("home");
    int interstitials = 0;
    QStringList wentTo;
    bool pageOnScreen() const override { return onScreen; }
    bool isPageOnTop(const QString &page) const override { return page == top; }
    int openInterstitialCount() const override { return interstitials; }
    void goToPage(const QString &page) override
    {
        wentTo << page;
        top = page;
    }
};

// A feed item for this build: pages, pictures and targets "|"-separated; more keys from extra.
inline QJsonObject tourItem(const QString &nid, const QString &pages, const QString &medias,
                            const QString &targets = QStringLiteral("free|guest"), const QJsonObject &extra = {})
{
    QJsonObject item{{"nid", nid}, {"field_app_page", pages}, {"field_medias", medias}, {"field_target", targets}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        item.insert(it.key(), it.value());
    return item;
}

} // namespace vx::test
