#pragma once

#include "support/standin_process.h"
#include "vpn/vpn_controller.h"

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QQuickItem;
class QQuickWindow;

namespace vx {
class AppRouter;
class AppServices;
class InAppPurchaseStore;
}

namespace vx::test {

// Writes the stand-in's demo account to the client's secure store (the file backend) as a
// previous sign-in left it; false when it could not be written.
bool writeSavedDemoUser();

// The visible item named objectName in the tree from item (item itself included), or null.
QQuickItem *findVisibleItem(QQuickItem *item, const QString &objectName);
// The same, shown or not (the pages under the top one are hidden).
QQuickItem *findAnyItem(QQuickItem *item, const QString &objectName);

// The whole client in this process, offscreen, as a returning user who agreed to the privacy
// policy and is signed in as the stand-in's demo account: the simulated tunnel, the backend
// stand-in on loopback and every folder in a temporary directory.
class SignedInClient
{
public:
    SignedInClient();
    ~SignedInClient();

    // configuration: values added to the stand-in's configuration; seedValues: top-level
    // entries of the stand-in's seed replaced ("nodes", "regions"). Returns an error text, empty
    // once the start-up has finished on the home page.
    QString start(const QJsonObject &configuration = {}, const QJsonObject &seedValues = {});
    // Certificates the client's node probe trusts besides the system's; set before start.
    QList<QSslCertificate> nodeProbeCaCertificates;
    // Certificates the client's API requests trust besides the system's; set before start.
    QList<QSslCertificate> apiCaCertificates;
    // The platform's purchase service; none: this desktop's, which offers none. Set before start.
    std::shared_ptr<InAppPurchaseStore> purchases;
    // How the client's tunnel waits and looks up addresses; none: the real ones. Set before start.
    TunnelSeams tunnel;

    AppServices &services() { return *m_services; }
    StandinProcess &standin() { return m_standin; }
    QString folder() const { return m_dir.path(); }
    // The client's window, once shown.
    static QQuickWindow *window();
    // The visible item of the window with that object name, or null.
    static QQuickItem *findItem(const QString &objectName);
    // Presses an item with the mouse at its centre.
    static bool click(QQuickItem *item);
    // Types the text key by key into the window's focused item (Latin-1 text).
    static void typeText(const QString &text);
    // Clicks into the field, selects what it holds and types the text over it key by key; true
    // once the field holds exactly that text.
    static bool typeInto(QQuickItem *field, const QString &text);
    // The visible item with that object name (below inside, else anywhere in the window), once it
    // shows within the time; null, with a warning naming it, when it does not.
    static QQuickItem *waitForItem(const QString &objectName, QQuickItem *inside = nullptr, int timeoutMs = 30000);
    // The state object of the page that holds item; null when it is on no page.
    static QObject *pageStateOf(QQuickItem *item);
    // Waits for the item and presses it.
    static bool press(const QString &objectName, QQuickItem *inside = nullptr);
    // Opens the side menu from home (the only page on the stack) with its button and presses the
    // menu's entry of that object name once the sliding menu has come to rest.
    static bool openFromMenu(AppRouter &router, const QString &entry);
    // From home, signed out: the sign-in button, the button of its prompt that leads to the
    // sign-in page (promptButton), the name and the password typed there and the sign-in
    // button pressed. False, with a warning, when a step did not come.
    static bool submitSignIn(AppRouter &router, const QString &promptButton, const QString &name,
                             const QString &password);
    // Asks the window for a frame and waits until it is on screen: what was laid out before
    // is in it. False when no frame came.
    static bool nextFrame();

private:
    QTemporaryDir m_dir;
    StandinProcess m_standin;
    std::unique_ptr<AppServices> m_services;
};

} // namespace vx::test
