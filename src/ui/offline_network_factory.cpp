/*
 * Gives QML engines a network manager whose createRequest() answers with a ready-made refusal. The
 * base class's version is never called, so no request reaches the network, while callers still get
 * an ordinary reply with its error and finished signals.
 */
#include "ui/offline_network_factory.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vx {

namespace {

class RefusedReply final : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        open(QIODevice::ReadOnly);
        // Error and finished state are set before the reply is returned, so a caller that polls
        // instead of connecting sees the refusal too.
        setError(ContentAccessDenied, QStringLiteral("Views fetch nothing by themselves"));
        setFinished(true);
        // Reported once the caller has connected to the reply.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The error goes out before finished(), the order users of QNetworkReply rely on.
                // As this is the context object, deleting the reply first drops the queued call.
                Q_EMIT errorOccurred(ContentAccessDenied);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

class OfflineNetworkManager final : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        // The manager becomes the parent, so a reply the caller never deletes goes with it.
        return new RefusedReply(operation, request, this);
    }
};

} // namespace

QNetworkAccessManager *OfflineNetworkFactory::create(QObject *parent)
{
    // QML may call this from several threads; each call makes a separate manager and shares no
    // state.
    return new OfflineNetworkManager(parent);
}

} // namespace vx
