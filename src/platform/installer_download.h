#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace vx {

// What the backend announced of an installer; each check applies only when announced.
struct InstallerIntegrity
{
    std::optional<qint64> size;
    QByteArray sha256Hex; // lower-case hex; empty: none announced
};

// A download that did not leave a verified file behind.
class InstallerDownloadError : public std::runtime_error
{
public:
    enum class Kind {
        Transfer,  // the request failed or was refused
        Incomplete, // fewer (or more) bytes arrived than the server announced
        Mismatch,  // size or checksum differ from what the backend announced
        File,      // the file could not be written
    };
    InstallerDownloadError(Kind kind, const QString &what);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The folder installers are downloaded to: private to this user, in the user's cache; empty
// when it cannot be made.
QString installerFolder();

// Downloads an installer package to a path over HTTPS (redirects only within the same origin,
// at most the build's installer bound), reporting progress. The file appears
// at the path only complete and verified: its byte count must equal the announced length and,
// where the backend gave them, its size and SHA-256; otherwise nothing is left at the path.
// Held by shared pointer: a run keeps its download alive until it ends.
class InstallerDownload : public QObject, public std::enable_shared_from_this<InstallerDownload>
{
    Q_OBJECT

public:
    InstallerDownload(QNetworkAccessManager &network, QUrl url, QString path, InstallerIntegrity expected);
    ~InstallerDownload() override;

    // Throws InstallerDownloadError.
    QCoro::Task<> run();
    // Ends a running download as failed, from the event loop (never inside the caller).
    void cancel();

Q_SIGNALS:
    // total is -1 when the server did not announce a length.
    void progressed(qint64 received, qint64 total);

private:
    QNetworkAccessManager &m_network;
    QUrl m_url;
    QString m_path;
    InstallerIntegrity m_expected;
    QPointer<QNetworkReply> m_reply;
    qint64 m_received = 0;
    bool m_cancelled = false;
};

} // namespace vx
