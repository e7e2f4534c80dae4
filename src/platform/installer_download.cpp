/*
 * Brings an installer package to disk and lets it appear at its path only after the checks have
 * passed. run refuses a bad address or an oversized announcement, then counts, hashes and writes
 * the reply chunk by chunk. Once the transfer ends, its outcome is judged in a fixed order, from
 * write failure to checksum, and the file is committed last. cancel reaches a waiting run through
 * m_cancelled and m_reply. One object serves one run, as the byte count and the cancelled flag are
 * never reset.
 */
#include "platform/installer_download.h"

#include "core/build_settings.h"
#include "platform/bounded_reply.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

namespace vx {

namespace {

void removeLeftover(const QString &path)
{
    // An older download at the path must not be taken for this one.
    QFile::remove(path);
}

} // namespace

QString installerFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const QString folder = QDir(cache).filePath(QStringLiteral("installer"));
    // The folder is made with these permissions from the start, mode 0700 on Unix, so it is never
    // briefly open to others. If they cannot be set on an existing folder, it is not used.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QFileInfo(folder).isDir() && !(QDir().mkpath(cache) && QDir().mkdir(folder, ownerOnly)))
        return {};
    // Kept private even when an older client made it.
    return QFile::setPermissions(folder, ownerOnly) ? folder : QString();
}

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
    // Set before the abort, so that run reports a cancelled download and not the transfer error
    // the abort leaves behind.
    m_cancelled = true;
    if (m_reply)
        QMetaObject::invokeMethod(m_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

QCoro::Task<> InstallerDownload::run()
{
    // The object must already be owned by a shared_ptr, or this throws std::bad_weak_ptr instead
    // of an InstallerDownloadError.
    const std::shared_ptr<InstallerDownload> keep = shared_from_this();
    using Kind = InstallerDownloadError::Kind;
    // A package reaches the installer only over an authenticated connection.
    if (!m_url.isValid() || m_url.scheme().toLower() != QLatin1String("https") || m_url.host().isEmpty()) {
        removeLeftover(m_path);
        // toDisplayString keeps a password in the address out of the message.
        throw InstallerDownloadError(Kind::Transfer, QStringLiteral("not an https address: ") + m_url.toDisplayString());
    }
    const qint64 maxBytes = BuildSettings::installerMaxBytes();
    if (m_expected.size && *m_expected.size > maxBytes) {
        removeLeftover(m_path);
        throw InstallerDownloadError(Kind::Transfer, QStringLiteral("the announced size exceeds %1 bytes").arg(maxBytes));
    }
    if (m_cancelled)
        throw InstallerDownloadError(Kind::Transfer, QStringLiteral("cancelled"));

    // Bytes go to a temporary file; the one at m_path is replaced only by commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        removeLeftover(m_path);
        throw InstallerDownloadError(Kind::File, QStringLiteral("cannot write ") + m_path + QStringLiteral(": ")
                                                     + file.errorString());
    }

    QNetworkRequest request(m_url);
    // Mirrors of the same origin only: another host could serve anything under an announced name.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Released through deleteLater, as run may end while the reply is still delivering a signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network.get(request),
                                                                      [](QNetworkReply *r) { r->deleteLater(); });
    m_reply = reply.get();

    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool writeFailed = false;
    // Called for each chunk as it arrives. After a failed write nothing more is written, and the
    // abort is queued so that the reply is not ended in the middle of handing over its data.
    const auto take = [&](const QByteArray &chunk) {
        m_received += chunk.size();
        hash.addData(chunk);
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    const QMetaObject::Connection progress = connect(reply.get(), &QNetworkReply::downloadProgress, this,
                                                     [this](qint64 received, qint64 total) {
                                                         Q_EMIT progressed(received, total);
                                                     });

    // No bound on the whole transfer, which may be long: silence ends it, before its start too.
    const ReplyBounds bounds{maxBytes, BuildSettings::answerIdleTimeout(), std::nullopt,
                             BuildSettings::answerIdleTimeout()};
    const ReplyEnd end = co_await readBoundedReply(reply.get(), bounds, nullptr, take);
    disconnect(progress);

    // Callers build the message first, so errorString still names the write error and not the
    // cancelled writing.
    const auto fail = [&](Kind kind, const QString &why) {
        file.cancelWriting();
        removeLeftover(m_path);
        return InstallerDownloadError(kind, why);
    };
    // A failed write and a cancel both abort the reply, so they are tested before the checks that
    // would call it a transfer error.
    if (writeFailed)
        throw fail(Kind::File, QStringLiteral("cannot write ") + m_path + QStringLiteral(": ") + file.errorString());
    if (m_cancelled)
        throw fail(Kind::Transfer, QStringLiteral("cancelled"));
    if (end == ReplyEnd::TooLarge)
        throw fail(Kind::Transfer, QStringLiteral("the package exceeds %1 bytes").arg(maxBytes));
    if (end != ReplyEnd::Finished)
        throw fail(Kind::Transfer, QStringLiteral("the transfer stalled"));
    // Without an HTTP answer the attribute is empty and the status 0, which does not count as
    // answered.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = status >= 200 && status <= 299;
    // A body cut short is told as such, whatever error the transfer ended with.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // With 1000 bytes announced and 600 received, this reports Incomplete even if the reply also
    // carries a connection error.
    if (answered && announced.isValid() && announced.toLongLong() != m_received)
        throw fail(Kind::Incomplete, QStringLiteral("received %1 of %2 bytes").arg(m_received).arg(announced.toLongLong()));
    if (reply->error() != QNetworkReply::NoError)
        throw fail(Kind::Transfer, reply->errorString());
    // Qt already reports 4xx and 5xx as errors above; this catches others outside 200 to 299, such
    // as 304.
    if (!answered)
        throw fail(Kind::Transfer, QStringLiteral("HTTP status %1").arg(status));
    // The server's own length can match while the package is the wrong one: 900 of 900 bytes
    // received still fails when the backend announced 1000.
    if (m_expected.size && *m_expected.size != m_received)
        throw fail(Kind::Mismatch,
                   QStringLiteral("size %1 differs from the announced %2").arg(m_received).arg(*m_expected.size));
    // toHex gives lower-case digits, so the announced text is lowered to match.
    if (!m_expected.sha256Hex.isEmpty() && hash.result().toHex() != m_expected.sha256Hex.toLower())
        throw fail(Kind::Mismatch, QStringLiteral("SHA-256 differs from the announced one"));
    // Can fail though each write succeeded, as buffered data is flushed and the file renamed only
    // now.
    if (!file.commit()) {
        removeLeftover(m_path);
        throw InstallerDownloadError(Kind::File, QStringLiteral("cannot write ") + m_path + QStringLiteral(": ")
                                                     + file.errorString());
    }
}

} // namespace vx
