/*
 * Keeps pictures on disk, with the folder as the only index: contains and localUrl look at the
 * file system on each call. precache returns at once for a kept picture, joins a fetch already
 * running for the address, or starts download, which reads the reply into memory, checks it, saves
 * it and trims the folder. The store may be destroyed while a fetch waits, so the fetching
 * coroutine tests a QPointer before it touches members again.
 */
#include "platform/image_store.h"

#include "core/async.h"
#include "core/web_address.h"
#include "platform/bounded_reply.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace vx {

// Shared by the calls waiting for one address; kept is set before done opens, so whoever wakes
// reads the final answer.
struct ImageStore::Fetch
{
    Latch done;
    bool kept = false;
};

namespace {

QString defaultImageFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("images"));
}

} // namespace

ImageStore::ImageStore(PlainHttpPolicy plainHttpAllowed, QString directory, ImageStoreLimits limits, QObject *parent)
    : QObject(parent)
    , m_plainHttpAllowed(std::move(plainHttpAllowed))
    , m_directory(directory.isEmpty() ? defaultImageFolder() : std::move(directory))
    , m_limits(limits)
{
}

ImageStore::~ImageStore() = default;

bool ImageStore::isFetchable(const QUrl &url) const
{
    if (!isWebAddress(url))
        return false;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return true;
    // An unset policy refuses plain http, as calling an empty std::function would throw.
    return m_plainHttpAllowed && m_plainHttpAllowed(url);
}

QString ImageStore::pathFor(const QUrl &url) const
{
    // With no usable folder the path is empty, and precache then answers false without a request.
    if (m_directory.isEmpty() || !isWebAddress(url))
        return {};
    // The 32 hex digits make a valid file name for an address of any length; addresses that differ
    // only in their query get separate files.
    const QByteArray name = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Md5).toHex();
    return QDir(m_directory).filePath(QString::fromLatin1(name));
}

bool ImageStore::contains(const QUrl &url) const
{
    const QString path = pathFor(url);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QUrl ImageStore::localUrl(const QUrl &url) const
{
    return contains(url) ? QUrl::fromLocalFile(pathFor(url)) : QUrl();
}

// Removes only the file; a fetch still running for the address can put it back.
void ImageStore::evict(const QUrl &url)
{
    const QString path = pathFor(url);
    if (!path.isEmpty())
        QFile::remove(path);
}

QNetworkAccessManager &ImageStore::network()
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Without a jar, cookies from picture servers are neither kept nor sent back.
        m_network->setCookieJar(nullptr);
    }
    return *m_network;
}

QCoro::Task<bool> ImageStore::precache(QUrl url)
{
    if (contains(url))
        co_return true;
    if (!isFetchable(url) || pathFor(url).isEmpty())
        co_return false;
    const QString key = QString::fromUtf8(url.toEncoded());
    if (const std::shared_ptr<Fetch> running = m_fetches.value(key)) {
        co_await running->done.wait();
        co_return running->kept;
    }
    auto fetch = std::make_shared<Fetch>();
    m_fetches.insert(key, fetch);
    QPointer<ImageStore> self(this);
    const bool kept = co_await download(url);
    fetch->kept = kept;
    fetch->done.open();
    if (self) {
        m_fetches.remove(key);
        if (kept)
            Q_EMIT stored(url);
    }
    co_return kept;
}

QCoro::Task<bool> ImageStore::download(QUrl url)
{
    QNetworkRequest request(url);
    // Qt holds each redirect until redirectAllowed is emitted, which gives the handler below its
    // say.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    QNetworkReply *reply = network().get(request);
    // Every hop of a redirect is held to the same rule as the address itself.
    connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl &target) {
        if (isFetchable(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    const QString path = pathFor(url);
    QByteArray body;
    const ReplyBounds bounds{m_limits.maxImageBytes, m_limits.idle, m_limits.total, std::nullopt};
    QPointer<ImageStore> self(this);
    QPointer<QNetworkReply> alive(reply);
    const ReplyEnd end = co_await readBoundedReply(reply, bounds, &body);
    // The store's network goes with the store, and its replies with it.
    if (!self || !alive)
        co_return false;
    const bool transferred = end == ReplyEnd::Finished && reply->error() == QNetworkReply::NoError;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    if (!transferred || status < 200 || status >= 300)
        co_return false;
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadOnly);
    // An error page sent with status 200 fails here, as the format is recognised from the bytes.
    if (!QImageReader(&buffer).canRead())
        co_return false;
    if (!QDir().mkpath(m_directory))
        co_return false;
    // Written to a temporary file and renamed by commit, so contains never sees half a picture; an
    // early return discards the temporary file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
        co_return false;
    trim();
    co_return QFileInfo(path).isFile();
}

void ImageStore::trim()
{
    QFileInfoList files = QDir(m_directory).entryInfoList(QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo &file : files)
        total += file.size();
    // Newest first: the oldest leave until the rest fits.
    while (total > m_limits.maxStoreBytes && files.size() > 1) {
        // Taken off the list even when removal fails, so the loop ends. With a 64 MiB bound and
        // files of 30, 20 and 20 MiB, newest first, the last one goes and 50 MiB stay.
        const QFileInfo oldest = files.takeLast();
        if (QFile::remove(oldest.filePath()))
            total -= oldest.size();
    }
}

} // namespace vx
