#include "platform/installer_download.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

#include <qcoro/qcoronetworkreply.h>

namespace vx {

namespace {

void removeLeftover(const QString &path)
{
    // An older download at the path must not be taken for this one.
    QFile::remove(path);
}

} // namespace

InstallerDownloadError::InstallerDownloadError(Kind kind, const QString &what)
    : std::runtime_error(what.toStdString())
    , m_kind(kind)
{
}

InstallerDownload::InstallerDownload(QNetworkAccessManager &network, QUrl url, QString path,
                                     InstallerIntegrity expected)
    : m_network(network)
    , m_url(std::move(url))
    , m_path(std::move(path))
    , m_expected(std::move(expected))
{
}

InstallerDownload::~InstallerDownload() = default;

void InstallerDownload::cancel()
{
    m_cancelled = true;
    if (m_reply)
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

QCoro::Task<> InstallerDownload::run()
{
    const std::shared_ptr<InstallerDownload> keep = shared_from_this();
    using Kind = InstallerDownloadError::Kind;
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        removeLeftover(m_path);
        throw InstallerDownloadError(Kind::Transfer, QStringLiteral("not a web address: ") + m_url.toDisplayString());
    }
    if (m_cancelled)
        throw InstallerDownloadError(Kind::Transfer, QStringLiteral("cancelled"));

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        removeLeftover(m_path);
        throw InstallerDownloadError(Kind::File, QStringLiteral("cannot write ") + m_path + QStringLiteral(": ")
                                                     + file.errorString());
    }

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network.get(request),
                                                                      [](QNetworkReply *r) { r->deleteLater(); });
    m_reply = reply.get();

    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool writeFailed = false;
    const auto take = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        m_received += chunk.size();
        hash.addData(chunk);
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
        }
    };
    const QMetaObject::Connection reading = connect(reply.get(), &QNetworkReply::readyRead, this, take);
    const QMetaObject::Connection progress = connect(reply.get(), &QNetworkReply::downloadProgress, this,
                                                     [this](qint64 received, qint64 total) {
                                                         Q_EMIT progressed(received, total);
                                                     });

    co_await qCoro(reply.get()).waitForFinished();
    disconnect(progress);
    take();
    disconnect(reading);

    const auto fail = [&](Kind kind, const QString &why) {
        file.cancelWriting();
        removeLeftover(m_path);
        return InstallerDownloadError(kind, why);
    };
    if (writeFailed)
        throw fail(Kind::File, QStringLiteral("cannot write ") + m_path + QStringLiteral(": ") + file.errorString());
    if (m_cancelled)
        throw fail(Kind::Transfer, QStringLiteral("cancelled"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = status >= 200 && status <= 299;
    // A body cut short is told as such, whatever error the transfer ended with.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (answered && announced.isValid() && announced.toLongLong() != m_received)
        throw fail(Kind::Incomplete, QStringLiteral("received %1 of %2 bytes").arg(m_received).arg(announced.toLongLong()));
    if (reply->error() != QNetworkReply::NoError)
        throw fail(Kind::Transfer, reply->errorString());
    if (!answered)
        throw fail(Kind::Transfer, QStringLiteral("HTTP status %1").arg(status));
    if (m_expected.size && *m_expected.size != m_received)
        throw fail(Kind::Mismatch,
                   QStringLiteral("size %1 differs from the announced %2").arg(m_received).arg(*m_expected.size));
    if (!m_expected.sha256Hex.isEmpty() && hash.result().toHex() != m_expected.sha256Hex.toLower())
        throw fail(Kind::Mismatch, QStringLiteral("SHA-256 differs from the announced one"));
    if (!file.commit()) {
        removeLeftover(m_path);
        throw InstallerDownloadError(Kind::File, QStringLiteral("cannot write ") + m_path + QStringLiteral(": ")
                                                     + file.errorString());
    }
}

} // namespace vx
