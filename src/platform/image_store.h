#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vx {

// The bounds the image store keeps to.
struct ImageStoreLimits
{
    qint64 maxImageBytes = qint64(5) * 1024 * 1024;   // one image
    qint64 maxStoreBytes = qint64(64) * 1024 * 1024;  // all images kept; the oldest go first
    std::chrono::milliseconds total{30000};            // one download, start to end
    std::chrono::milliseconds idle{10000};             // longest wait for the next byte
    int maxRedirects = 5;
};

// Remote pictures (adverts, tours, top-site logos, pictures in remote pages), downloaded once and
// kept as files named by their address, so a picture shown twice is fetched once and "is it
// here yet" does not depend on what the server says about caching.
//
// Only http and https addresses are fetched; a plain http address (also as a redirect target)
// only when the policy allows its host, since a picture over plain http can be swapped on the
// way. A file is kept only when it arrived whole, within the limits, and reads as an image.
class ImageStore : public QObject
{
    Q_OBJECT

public:
    // Whether a plain http address may be fetched (its host is one of ours).
    using PlainHttpPolicy = std::function<bool(const QUrl &url)>;

    // directory empty: "images" in the user's cache folder.
    explicit ImageStore(PlainHttpPolicy plainHttpAllowed, QString directory = {}, ImageStoreLimits limits = {},
                        QObject *parent = nullptr);
    ~ImageStore() override;

    QString directory() const { return m_directory; }
    // Whether the address may be fetched at all.
    bool isFetchable(const QUrl &url) const;
    // Whether the picture of the address is kept.
    Q_INVOKABLE bool contains(const QUrl &url) const;
    // The kept file's address ("file:..."), empty when it is not kept.
    Q_INVOKABLE QUrl localUrl(const QUrl &url) const;
    // Fetches the picture unless it is kept; true when it is kept afterwards. Calls for one
    // address while it is being fetched share that fetch. Never throws.
    QCoro::Task<bool> precache(QUrl url);
    // Forgets the picture of the address.
    void evict(const QUrl &url);

Q_SIGNALS:
    // A picture is now kept.
    void stored(const QUrl &url);

private:
    struct Fetch;
    QString pathFor(const QUrl &url) const;
    QCoro::Task<bool> download(QUrl url);
    QNetworkAccessManager &network();
    void trim();

    PlainHttpPolicy m_plainHttpAllowed;
    QString m_directory;
    ImageStoreLimits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QHash<QString, std::shared_ptr<Fetch>> m_fetches;
};

} // namespace vx
