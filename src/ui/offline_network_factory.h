#pragma once

#include <QQmlNetworkAccessManagerFactory>

namespace vx {

// The network manager of a QML engine: it refuses every request, each reply ending at once with
// an error. Views fetch nothing by themselves (a rich text's picture, an image's address, a
// script's request); remote pictures come through the image store, whose own manager keeps its
// rules and bounds, and views show its local copies.
class OfflineNetworkFactory final : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override;
};

} // namespace vx
