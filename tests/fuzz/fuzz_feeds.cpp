// The backend's content feeds: FAQ, top sites, adverts and guided tours, each read from the same
// JSON text (a list of items, or one item), with their references made absolute.
#include "harness.h"

#include "content/ads_model.h"
#include "content/content_feeds.h"
#include "content/tour_feed.h"
#include "content/web_content.h"
#include "core/app_statics.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

using namespace vx;

namespace {

const WebContentBases kBases{QStringLiteral("https://127.0.0.1:8443"), QStringLiteral("https://127.0.0.1:8444"),
                             QStringLiteral("zh_hans")};

// The client's own rewriting, against fixed bases.
class BasesRewriter final : public AdContentRewriter
{
public:
    QString htmlBody(const QString &html) const override { return webContentUrl(html, kBases, WebContentMode{true, true}); }
    QString reference(const QString &text, bool officialBase) const override
    {
        return webContentUrl(text, kBases, WebContentMode{false, officialBase});
    }
    QString textContent(const QString &html) const override { return htmlTextContent(html); }
};

qsizetype itemCount(const ContentCategories &categories)
{
    qsizetype count = 0;
    for (const ContentCategory &category : categories)
        count += category.items.size();
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytesOf(data, size));
    QList<QJsonObject> feed;
    if (document.isObject())
        feed.append(document.object());
    for (const QJsonValue &value : document.array())
        feed.append(value.toObject());

    const ContentCategories faq = faqCategoriesFrom(feed, appWord(), kBases);
    if (itemCount(faq) > feed.size())
        fuzz::fail(QStringLiteral("the FAQ holds more items than its feed"));
    // A promoted site shows twice: under "featured" and under its own category.
    const ContentCategories sites = topSiteCategoriesFrom(feed, appWord(), channel(), kBases);
    if (itemCount(sites) > 2 * feed.size())
        fuzz::fail(QStringLiteral("the top sites hold more items than their feed"));

    const BasesRewriter rewriter;
    for (const QJsonObject &item : feed) {
        if (const std::optional<QVariantMap> ad = normaliseAdItem(item, rewriter)) {
            (void)isAdAudienceMatch(*ad, false, QStringLiteral("free"));
            (void)isAdAudienceMatch(*ad, true, QStringLiteral("vip"));
            if (ad->value(QStringLiteral("field_frequency")).toInt() < 1)
                fuzz::fail(QStringLiteral("an advert weighs less than one turn"));
        }
        try {
            if (const std::optional<QVariantMap> tour = readTourItem(item, kBases)) {
                if (tour->value(QStringLiteral("nid")).toString().isEmpty())
                    fuzz::fail(QStringLiteral("a tour is kept without its nid"));
            }
        } catch (const std::invalid_argument &) {
            // A field of a type the feed never sends: the whole feed is refused.
        }
    }
    return 0;
}
