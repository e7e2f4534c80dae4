#include "support/signed_in_client.h"

#include "support/build_files.h"

#include "support/task_runner.h"

#include "account/user_model.h"
#include "api/user.h"
#include "app/app_main.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "core/build_settings.h"
#include "platform/secure_store.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace vx::test {

namespace {

constexpr int kStartTimeoutMs = 60000;
constexpr int kFrameTimeoutMs = 5000;

// The demo account of the stand-in's seed as a previous sign-in left it in the secure store.
User savedDemoUser()
{
    // Written in the form of a server answer and passed through userFromApiData, so the saved
    // user's fields come from the client's own conversion.
    const QJsonObject data{
        {"status", "ok"},
        {"token", QJsonObject{{"token", "demo-token-1001"}, {"id", "t-1001-1"}}},
        {"user", QJsonObject{{"uid", "1001"}, {"oid", "5001"}, {"name", "demo"}, {"email", "demo@example.com"},
                             {"roles", ""}, {"score", 1250}, {"endtime", "2030-12-31 23:59:59"},
                             {"initime", "2026-01-05 09:30:00"}, {"allflow", 0}, {"flow_infinite", "true"},
                             {"app", "pirn"}, {"access", QJsonObject{{"type", "regular"}}}}}};
    return userFromApiData(data);
}

QQuickItem *findInTree(QQuickItem *item, const QString &objectName, bool visibleOnly)
{
    // An item in Qt Quick is visible only if its parents are, so a hidden one ends the search of
    // its whole branch. The search goes depth first and gives the first match.
    if (!item || (visibleOnly && !item->isVisible()))
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findInTree(child, objectName, visibleOnly))
            return found;
    return nullptr;
}

} // namespace

bool writeSavedDemoUser()
{
    SecureStore secure(&createPlatformSecureStorage);
    // A task that gives no result counts as a failed write.
    return runTaskFor(secure.writeValue(secure::user, userToJson(savedDemoUser()).toJsonText())).value_or(false);
}

QQuickItem *findVisibleItem(QQuickItem *item, const QString &objectName)
{
    return findInTree(item, objectName, true);
}

QQuickItem *findAnyItem(QQuickItem *item, const QString &objectName)
{
    return findInTree(item, objectName, false);
}

SignedInClient::SignedInClient() = default;

SignedInClient::~SignedInClient()
{
    if (m_services)
        m_services->detachRootView();
    m_services.reset();
}

QString SignedInClient::start(const QJsonObject &configuration, const QJsonObject &seedValues)
{
    if (!QFile::exists(StandinProcess::programPath()))
        return QStringLiteral("build the backend_standin tool first");
    const QString profileSeed = profileSeedProgram();
    if (!QFile::exists(profileSeed))
        return QStringLiteral("build the profile_seed tool first");
    prepareInProcessClient(m_dir.filePath(QStringLiteral("analytics.jsonl")));

    QStringList arguments;
    if (!configuration.isEmpty() || !seedValues.isEmpty()) {
        QFile seedFile(StandinProcess::seedPath());
        if (!seedFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the stand-in's seed cannot be read");
        QJsonObject seed = QJsonDocument::fromJson(seedFile.readAll()).object();
        QJsonObject config = seed.value(QStringLiteral("configuration")).toObject();
        // The configuration is merged key by key: {a: 1, b: 2} with {b: 3} gives {a: 1, b: 3}. The
        // seed values come after it and replace whole top-level entries, so a "configuration"
        // among them would win over the merged one.
        for (auto it = configuration.begin(); it != configuration.end(); ++it)
            config.insert(it.key(), it.value());
        seed.insert(QStringLiteral("configuration"), config);
        for (auto it = seedValues.begin(); it != seedValues.end(); ++it)
            seed.insert(it.key(), it.value());
        const QString path = m_dir.filePath(QStringLiteral("seed.json"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
            return QStringLiteral("the test seed cannot be written");
        arguments << QStringLiteral("--seed") << path;
    }
    if (!m_standin.start(arguments))
        return QStringLiteral("the backend stand-in did not start");
    // Nothing but the stand-in is ever asked.
    askOnlyStandin(m_standin.baseUrl());

    QProcess seed;
    seed.start(profileSeed, {QStringLiteral("--host"), m_standin.baseUrl(), QStringLiteral("--privacy-agreed")});
    // The wait also fails when the program could not be started, not only after 30 seconds.
    if (!seed.waitForFinished(30000) || seed.exitCode() != 0)
        return QStringLiteral("the profile could not be seeded");
    if (!writeSavedDemoUser())
        return QStringLiteral("the saved user could not be written");

    AppServices::Options options;
    options.nodeProbeCaCertificates = nodeProbeCaCertificates;
    options.apiCaCertificates = apiCaCertificates;
    options.purchases = purchases;
    options.tunnel = tunnel;
    m_services = startClient(&exitEventLoop, std::move(options));
    // The client lives in this process, so its start-up goes on only because qWaitFor runs the
    // event loop.
    if (!QTest::qWaitFor([this] { return m_services->router().startupCompleted(); }, kStartTimeoutMs))
        return QStringLiteral("the start-up did not finish");
    // Both are needed: the account may be valid before the home page has been built.
    if (!QTest::qWaitFor([this] { return m_services->user().isAccountValid()
                                         && findItem(QStringLiteral("connectButton")); },
                         kStartTimeoutMs))
        return QStringLiteral("the home page did not show a signed-in user");
    return {};
}

QQuickWindow *SignedInClient::window()
{
    // Takes the first visible Qt Quick window; top-level windows of other kinds are passed over.
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(w); quick && quick->isVisible())
            return quick;
    return nullptr;
}

QQuickItem *SignedInClient::findItem(const QString &objectName)
{
    QQuickWindow *w = window();
    return w ? findVisibleItem(w->contentItem(), objectName) : nullptr;
}

bool SignedInClient::nextFrame()
{
    QQuickWindow *w = window();
    if (!w)
        return false;
    // The spy is in place before the frame is asked for, so its signal cannot be missed. Without
    // update() a window in which nothing changes might draw no frame, and the wait would run out.
    QSignalSpy swapped(w, &QQuickWindow::frameSwapped);
    w->update();
    return swapped.wait(kFrameTimeoutMs);
}

QQuickItem *SignedInClient::waitForItem(const QString &objectName, QQuickItem *inside, int timeoutMs)
{
    QQuickItem *item = nullptr;
    // Keeps the result of the last try in item, which is thus null after a timeout. The pointer is
    // not guarded: a caller that lets the event loop run must find the item again.
    const auto find = [&] {
        item = inside ? findVisibleItem(inside, objectName) : findItem(objectName);
        return item != nullptr;
    };
    if (!QTest::qWaitFor(find, timeoutMs))
        qWarning("no visible item %s", qPrintable(objectName));
    return item;
}

// A control that has just been shown is placed by the layout's next polish: it is clicked where
// it stands once a frame of its window has been drawn, not where it stood before.
static bool drawFrameOf(QQuickItem *item)
{
    // Takes null as well, so the result of waitForItem can be passed on unchecked.
    QQuickWindow *w = item ? item->window() : nullptr;
    if (!w)
        return false;
    QSignalSpy swapped(w, &QQuickWindow::frameSwapped);
    w->update();
    return swapped.wait(kFrameTimeoutMs);
}

QObject *SignedInClient::pageStateOf(QQuickItem *item)
{
    QObject *page = item;
    // Climbs the QObject parents, not the visual ones, to the nearest object that has a pageState
    // property. The result is null if there is none or it holds no object.
    while (page && !page->property("pageState").isValid())
        page = page->parent();
    return page ? page->property("pageState").value<QObject *>() : nullptr;
}

bool SignedInClient::press(const QString &objectName, QQuickItem *inside)
{
    if (!drawFrameOf(waitForItem(objectName, inside)))
        return false;
    // Found again: a list may have made its items anew meanwhile.
    QQuickItem *item = waitForItem(objectName, inside);
    return item && click(item);
}

bool SignedInClient::openFromMenu(AppRouter &router, const QString &entry)
{
    const auto top = [&] { return router.stack().last().page.name; };
    // Begins only when a single page is on the stack and its menu button shows, so a page still
    // closing is waited for.
    if (!QTest::qWaitFor([&] { return router.stack().size() == 1 && findItem(QStringLiteral("menuButton")); },
                         kStartTimeoutMs))
        return false;
    if (!press(QStringLiteral("menuButton"))
        || !QTest::qWaitFor([&] { return top() == routeName(RouteId::Menu); }, kStartTimeoutMs))
        return false;
    // Guarded because each frame waited for below runs the event loop, in which the menu may
    // destroy the entry.
    QPointer<QQuickItem> item = waitForItem(entry);
    // The menu slides in: the entry is pressed where it comes to rest.
    QPointF last(-1, -1);
    // exchange() stores the new position and returns the one before, so the wait ends when two
    // frames in a row agree: x at -200, -80, 0, 0 ends at the fourth. The starting point of -1, -1
    // normally keeps the first frame from counting as rest.
    const bool still = QTest::qWaitFor(
        [&] {
            if (!item || !nextFrame())
                return false;
            const QPointF now = item->mapToScene(QPointF(0, 0));
            return std::exchange(last, now) == now;
        },
        kStartTimeoutMs);
    return still && item && click(item);
}

bool SignedInClient::submitSignIn(AppRouter &router, const QString &promptButton, const QString &name,
                                  const QString &password)
{
    // The steps stop at the first that fails. True means that the login button was clicked, not
    // that the sign-in was accepted.
    if (!press(QStringLiteral("signInButton")) || !press(promptButton))
        return false;
    if (!QTest::qWaitFor([&] { return router.stack().last().page.name == routeName(RouteId::Login); }, kStartTimeoutMs)) {
        qWarning("the sign-in page did not open");
        return false;
    }
    return typeInto(waitForItem(QStringLiteral("accountField")), name)
           && typeInto(waitForItem(QStringLiteral("passwordField")), password) && press(QStringLiteral("loginButton"));
}

void SignedInClient::typeText(const QString &text)
{
    // Characters outside Latin-1 are lost in this conversion, so such a text fails the comparison
    // in typeInto().
    for (const char c : text.toLatin1())
        QTest::keyClick(window(), c);
}

bool SignedInClient::typeInto(QQuickItem *field, const QString &text)
{
    if (!field)
        return false;
    // A popup that closes as the page opens hands the focus back once it is gone: the click
    // that came before is made again, as a user would.
    constexpr int kAttempts = 3;
    constexpr int kAttemptMs = 3000;
    QPointer<QQuickItem> guard(field);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Drawing the frame runs the event loop, so the field is checked again before it is used.
        if (!drawFrameOf(field) || !guard)
            return false;
        if (!click(field) || !QTest::qWaitFor([field] { return field->hasActiveFocus(); }, kAttemptMs))
            continue;
        // Selects what the field holds, so the typing replaces it. If an earlier attempt left
        // "de", typing "demo" gives "demo" and not "dedemo".
        QTest::keyClick(field->window(), Qt::Key_A, Qt::ControlModifier);
        typeText(text);
        // The keys may have gone elsewhere if the focus moved while typing, so only the field's
        // own text counts as success; otherwise the next attempt starts with a new click.
        if (QTest::qWaitFor([field, text] { return field->property("text").toString() == text; }, kAttemptMs))
            return true;
    }
    qWarning("%s holds %s", qPrintable(field->objectName()), qPrintable(field->property("text").toString()));
    return false;
}

bool SignedInClient::click(QQuickItem *item)
{
    QQuickWindow *w = item ? item->window() : nullptr;
    if (!w)
        return false;
    // Scene coordinates are those of the window, which is what mouseClick expects. True says that
    // the click was sent: an item lying over the centre would receive it instead.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(w, Qt::LeftButton, {}, centre);
    return true;
}

} // namespace vx::test
