#pragma once

#include "api/host_state.h"
#include <QRegularExpression>
#include "content/ads_model.h"
#include "platform/image_store.h"
#include "support/fixed_language.h"
#include "ui/ad_view_state.h"
#include "ui/adverts_host.h"

#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vx::test {

// The advert feed as the test sets it: items, or a failure.
class FakeAdsFeed final : public AdsFeedSource
{
public:
    QList<QJsonObject> items;
    bool fails = false;
    // The answer comes on a later turn of the event loop, as a server's does.
    bool later = false;
    QStringList asked;
    QCoro::Task<QList<QJsonObject>> fetchAdsFeed(QString language) override
    {
        asked << language;
        if (later)
            co_await sleepFor(std::chrono::milliseconds(0));
        if (fails)
            throw std::runtime_error("feed unavailable");
        co_return items;
    }
};

// References stay as written; the text content of HTML is the text with its tags dropped.
class PlainAdRewriter final : public AdContentRewriter
{
public:
    QString htmlBody(const QString &html) const override { return html; }
    QString reference(const QString &text, bool) const override { return text; }
    QString textContent(const QString &html) const override
    {
        QString text = html;
        return text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    }
};

class FixedAdAudience final : public AdAudience
{
public:
    QString type = QStringLiteral("free");
    bool admin = false;
    QString userType() const override { return type; }
    bool isAdminUser() const override { return admin; }
};

// Records what the advert views send and open; pictures are kept when the test says so.
class RecordingAdServices final : public AdViewServices
{
public:
    QList<QPair<QString, QVariantMap>> events;
    QStringList links;
    QHash<QString, QString> config;
    QSet<QUrl> kept;
    int looks = 0;

    QStringList eventNames() const
    {
        QStringList names;
        for (const auto &event : events)
            names << event.first;
        return names;
    }
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    void openAdLink(const QString &link, const QVariantMap &) override { links << link; }
    std::optional<QString> configValue(const QString &key) const override
    {
        return config.contains(key) ? std::optional<QString>(config.value(key)) : std::nullopt;
    }
    QString translate(const QString &key, const QVariantMap &parameters) const override
    {
        return key + QLatin1Char(' ') + parameters.value(QStringLiteral("time")).toString();
    }
    QUrl keptImage(const QUrl &remote) const override
    {
        ++const_cast<RecordingAdServices *>(this)->looks;
        return kept.contains(remote) ? QUrl(QStringLiteral("file:///kept.png")) : QUrl();
    }
    QCoro::Task<bool> fetchImage(QUrl remote) override { co_return kept.contains(remote); }
};

// An advert model over fakes, its pictures in a temporary folder (plain http from loopback).
struct AdsRig
{
    explicit AdsRig(Sleep sleep = &sleepFor)
        : images([](const QUrl &url) { return url.host() == QLatin1String("127.0.0.1"); }, folder.path()),
          ads(feed, hosts, language, audience, rewriter, images, [this] { return now; }),
          adverts(ads, services, std::move(sleep))
    {
    }

    QTemporaryDir folder;
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    FakeAdsFeed feed;
    HostState hosts;
    FixedLanguage language;
    FixedAdAudience audience;
    PlainAdRewriter rewriter;
    ImageStore images;
    AdsModel ads;
    RecordingAdServices services;
    AdvertsHost adverts;
};

// A feed item with the fields every test sets.
inline QJsonObject adFeedItem(const QString &title, const QString &region, int frequency = 1,
                              const QString &type = QStringLiteral("text"))
{
    return QJsonObject{{QStringLiteral("field_type"), type},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("body"), QStringLiteral("<p>") + title + QStringLiteral("</p>")},
                       {QStringLiteral("field_region"), region},
                       {QStringLiteral("field_target"), QStringLiteral("free|vip")},
                       {QStringLiteral("field_frequency"), frequency}};
}

} // namespace vx::test
