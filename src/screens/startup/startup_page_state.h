#pragma once

#include "ui/page_state.h"
#include "screens/shared/startup_work.h"
#include "core/async.h"
#include "core/translation.h"
#include "core/storage_keys.h"

#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>
#include <optional>
#include <tuple>

#include <qcoro/qcorotask.h>

namespace vx {

class AppRouter;
class DialogHost;
class AliasAssets;
class LocaleModel;
class SecureStore;
struct StartupWork;

// Preferences of the start page.
inline constexpr auto kConfigDefaultRoutingMode = "default_routing_mode";
// What the page shows when a stage fails (the cause goes to the debug log).
inline constexpr auto kStartupFailedKey = trKey("startup_failed");
// The steps of a complete start: two in the checks, four in the data load.
inline constexpr int kStartupStepTotal = 6;

// The stage of the start page that failed and that a retry runs again.
enum class StartupStage { None, Checks, DataLoad };

// Adds the built-in ISRG Root X2 certificate to this process's default TLS roots (never to the
// system store). Already trusted is not an error.
void installLegacyRootCertificate();

// The start page ("/init"): runs the start-up checks after the first frame, loads the first
// data from the backend once a host is known (or none could be found), and hands over to the
// start-up completion. A stage that fails shows the failure and offers a retry.
class StartupPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The start route's state factory makes the start page's state")

    Q_PROPERTY(int stepCount READ stepCount NOTIFY stepCountChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stepCountChanged)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY stepCountChanged)
    Q_PROPERTY(QString startupError READ startupError NOTIFY startupErrorChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY startupErrorChanged)
    Q_PROPERTY(QString logoImage READ logoImage CONSTANT)
    Q_PROPERTY(QString loadingImage READ loadingImage CONSTANT)
    Q_PROPERTY(QString backgroundImage READ backgroundImage CONSTANT)
    Q_PROPERTY(bool firstFrameSeen READ firstFrameSeen NOTIFY firstFrameSeenChanged)

public:
    // secure: the store of the app word; a start that resets the word moves it to the new account.
    using Takes =
        PagePorts<const StartupWork &, DialogHost &, AppRouter &, LocaleModel &, SecureStore &, AliasAssets &>;
    StartupPageState(StartupWork work, DialogHost &dialogs, AppRouter &router, LocaleModel &locale,
                     SecureStore &secure, AliasAssets &aliases, QObject *parent = nullptr);
    ~StartupPageState() override;

    int stepCount() const { return m_stepCount; }
    double progress() const;
    QString progressLabel() const;
    // The translated failure text, "" while nothing failed.
    QString startupError() const;
    bool canRetry() const { return m_failedStage != StartupStage::None; }
    // Asset templates; the view waits for their resolution.
    QString logoImage() const;
    QString loadingImage() const;
    // The logo and the loading image, as the view asks for them: the assets of the first frame.
    static QStringList firstFrameImages();
    static QString loadingImagePath();
    // The page background with the default flavour, when the image ships; else "".
    QString backgroundImage() const;
    bool firstFrameSeen() const { return m_firstFrameSeen; }
    // Started and not yet released.
    bool isMounted() const { return isStarted() && !isDisposed(); }
    const StartupWork &work() const { return m_work; }
    DialogHost &dialogs() const { return m_dialogs; }
    const Translator &texts() const { return m_texts; }
    AppRouter &router() const { return m_router; }
    SecureStore &secure() const { return m_secure; }

    // The view's first frame: starts the checks (once).
    Q_INVOKABLE void firstFrameShown();
    // Runs the failed stage again.
    Q_INVOKABLE void retry();
    // The part of the image that is drawn (not fully transparent), as fractions of its size;
    // the whole image when it cannot be read or is blank.
    Q_INVOKABLE QRectF visibleBounds(const QString &imageUrl) const;

    void advanceStartupStep();
    QCoro::Task<> runStartupChecks();
    QCoro::Task<> loadSavedHostLists();
    // Starts the data load unless it has run in this start already; late hosts are ignored.
    void startLoadInitialData(QVariantList hostErrors = {});
    QCoro::Task<> loadInitialData(QVariantList hostErrors);
    void onStartupUserRefreshFailed(std::exception_ptr error);

Q_SIGNALS:
    void stepCountChanged();
    void startupErrorChanged();
    void firstFrameSeenChanged();

protected:
    void onStart() override;

private:
    QCoro::Task<> runChecksGuarded();
    QCoro::Task<> loadGuarded(QVariantList hostErrors);
    QCoro::Task<> applyStoredServerConfig();
    void fail(StartupStage stage, const QString &message);
    void clearFailure();

    const StartupWork m_work;
    DialogHost &m_dialogs;
    const Translator &m_texts;
    AppRouter &m_router;
    SecureStore &m_secure;
    AliasAssets &m_aliases;
    int m_stepCount = 0;
    QString m_startupErrorKey;
    StartupStage m_failedStage = StartupStage::None;
    bool m_firstFrameSeen = false;
    bool m_firstFrameQueued = false;
    bool m_checksStarted = false;
    bool m_loadStarted = false;
    std::shared_ptr<Latch> m_storedConfigApplied = std::make_shared<Latch>();
    bool m_finishStarted = false;
    int m_stepsAtStageStart = 0;
    // The user record taken before the refresh; forgotten when the refresh signs out.
    std::optional<QString> m_rememberedToken;
    QVariantList m_lastHostErrors;
};

// What the start page's states are made with; each state takes those its `Takes` names.
using StartPagePorts =
    std::tuple<const StartupWork &, DialogHost &, AppRouter &, LocaleModel &, SecureStore &, AliasAssets &>;

// Gives the start page's states the collaborators the root gives it; a state lives as long as its
// view (owner): the QML engine never deletes it.
class StartPageMaker
{
public:
    static constexpr bool kStatesKeptByView = true;

    StartPageMaker(StartupWork work, DialogHost &dialogs, AppRouter &router, LocaleModel &locale, SecureStore &secure,
                   AliasAssets &aliases)
        : m_work(work), m_ports(m_work, dialogs, router, locale, secure, aliases)
    {
    }
    const StartPagePorts *ports() const { return &m_ports; }

private:
    const StartupWork m_work;
    const StartPagePorts m_ports;
};

} // namespace vx
