#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// The in-app action dispatcher, which lives elsewhere. allowExternal: whether a word that is no
// route or action may be opened outside the program; links from outside never may, only the
// configured contact links. Empty: the words are skipped.
struct IncomingLinkSeams
{
    std::function<QCoro::Task<>(QString word, QVariantMap params, bool allowExternal)> dispatchAction;
    // The pause between going home and going back to the page already shown.
    std::function<QCoro::Task<>(std::chrono::milliseconds delay)> sleep;
};

IncomingLinkSeams &incomingLinkSeams();
void resetIncomingLinkSeams();

// Where a link leads: the location to go to (empty: no navigation) and the words it pushes,
// each with its parameters, in order.
struct LinkTarget
{
    struct Push
    {
        QString word;
        QVariantMap params;
        bool configuredLink = false;  // a contact word replaced by its configured link
    };
    QString location;
    QList<Push> pushes;
};

// Reads a link: the version gate with its fallback, the dropped "open"/"launch"/"launchapp"
// segment, "/push" and, at start-up, the start page going home; query and fragment are kept.
LinkTarget readIncomingLink(const QUrl &link, bool startup);

// Goes to the link's location (at start-up with {"initialized": true}, which passes the
// start-up gate), then dispatches its pushed words one after another.
QCoro::Task<> handleIncomingLink(QUrl link, bool startup = false);

} // namespace vx
