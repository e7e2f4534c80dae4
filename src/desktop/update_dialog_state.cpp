/*
 * Carries one update from download to hand-over as a chain of coroutines. start() launches
 * downloadAndInstallUpdate(), which checks the folder, awaits the download and then awaits the
 * native updater. A step reports trouble by throwing StepFailed, which the chain passes to
 * setError() to become visible error state. release() marks the dialog as closed, and from then on
 * neither an error nor the hand-over is reported. The object may be destroyed while a step is
 * suspended, so code that touches members after an await first checks a QPointer to it.
 */
#include "desktop/update_dialog_state.h"

#include "desktop/update_check.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/translation.h"
#include "platform/in_app_update_channel.h"
#include "platform/method_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace vx {

namespace {

// Failures of the steps, each shown with its own message.
class StepFailed : public std::runtime_error
{
public:
    // The key is kept as a bare pointer and must outlive the exception. The detail is copied into
    // the base class as UTF-8 and read back for the log.
    StepFailed(const char *key, const QString &detail)
        : std::runtime_error(detail.toStdString())
        , key(key)
    {
    }
    const char *key;
};

} // namespace

UpdateDialogState::UpdateDialogState(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    m_timer.setInterval(m_setup.refresh);
    connect(&m_timer, &QTimer::timeout, this, &UpdateDialogState::rebuild);
}

UpdateDialogState::~UpdateDialogState()
{
    // Covers an object destroyed without release() having been called; a second call finds no
    // download and does nothing more.
    release();
}

void UpdateDialogState::start()
{
    m_failed = false;
    m_timer.start();
    Q_EMIT changed();
    // A QCoro task runs at once up to its first suspension, so an unusable folder fails before
    // start() returns. The timer must already be running by then, since setError() is what stops
    // it.
    startDetached(downloadAndInstallUpdate());
}

void UpdateDialogState::release()
{
    // Set before the cancel, so that a failure the cancelled download raises is dropped by
    // setError().
    m_released = true;
    m_timer.stop();
    if (m_download)
        m_download->cancel();
    // Drops only this reference; the suspended downloadInstaller() holds its own, so the download
    // is not destroyed while it runs.
    m_download.reset();
}

void UpdateDialogState::openDownloadPage()
{
    m_setup.host.openLink(m_setup.downloadUrl, QString::fromLatin1(kUpdateLinkEvent));
}

void UpdateDialogState::rebuild()
{
    if (m_openLinkOnce.value_or(false)) {
        // Cleared before the page opens, so later refreshes do not open it again.
        m_openLinkOnce = false;
        openDownloadPage();
    }
    Q_EMIT changed();
}

void UpdateDialogState::setError(const char *key, const QString &detail)
{
    if (m_released)
        return;
    m_timer.stop();
    m_errorKey = QString::fromLatin1(key);
    m_failed = true;
    // Three states: empty before the first failure, true while the page is due to open, false once
    // it has been opened. A failure after a restart finds false and leaves it, so the page does
    // not open by itself a second time.
    if (!m_openLinkOnce.has_value())
        m_openLinkOnce = true;
    logDebug(QStringLiteral("Update failed: ") + detail);
    rebuild();
}

QCoro::Task<> UpdateDialogState::downloadAndInstallUpdate()
{
    const QPointer<UpdateDialogState> self(this);
    const QFileInfo folder(m_setup.installerDirectory);
    // An empty folder name counts as a failure here, with no fallback to a temporary folder, so
    // the caller must pass a real, writable one.
    if (m_setup.installerDirectory.isEmpty() || !folder.isDir() || !folder.isWritable()) {
        setError(trKey("update_ota_error"), QStringLiteral("no folder to download to: ") + m_setup.installerDirectory);
        co_return;
    }
    m_installerPath = QDir(m_setup.installerDirectory).filePath(QString::fromLatin1(kInstallerFileName));
    try {
        co_await downloadInstaller();
        if (!self)
            co_return;
        co_await invokeInstaller();
        if (!self)
            co_return;
    } catch (const StepFailed &failure) {
        if (self)
            setError(failure.key, QString::fromUtf8(failure.what()));
        co_return;
    }
    if (!m_released)
        Q_EMIT handedOver();
}

QCoro::Task<> UpdateDialogState::downloadInstaller()
{
    const QPointer<UpdateDialogState> self(this);
    // The local reference keeps the download alive across the await even when release() resets the
    // member.
    auto download = std::make_shared<InstallerDownload>(m_setup.network, QUrl(m_setup.downloadUrl), m_installerPath,
                                                        m_setup.integrity);
    m_download = download;
    connect(download.get(), &InstallerDownload::progressed, this, &UpdateDialogState::onProgress);
    try {
        co_await download->run();
    } catch (const InstallerDownloadError &e) {
        const QString detail = QStringLiteral("Failed to download installer: ") + QString::fromUtf8(e.what());
        // These two kinds get the verification message; the others get the general download
        // message.
        if (e.kind() == InstallerDownloadError::Kind::Mismatch || e.kind() == InstallerDownloadError::Kind::Incomplete)
            throw StepFailed(trKey("update_ota_verify_error"), detail);
        throw StepFailed(trKey("update_ota_download_error"), detail);
    }
    if (self)
        m_download.reset();
}

QCoro::Task<> UpdateDialogState::invokeInstaller()
{
    // Held locally so the channel outlives the call even if the dialog is destroyed meanwhile.
    const std::shared_ptr<MethodChannel> updater = m_setup.updater;
    const QVariantMap arguments{{QString::fromLatin1(installerPathArgument), m_installerPath}};
    try {
        // Thrown as Unavailable so that a null updater takes the manual-install branch below.
        if (!updater)
            throw ChannelError(ChannelError::Kind::Unavailable, QStringLiteral("no native updater"));
        co_await updater->invokeMethod(QString::fromLatin1(inAppUpdateMethod), arguments);
    } catch (const PlatformError &e) {
        throw StepFailed(trKey("update_ota_install_error"),
                         QStringLiteral("Error: ") + e.code() + QStringLiteral(", Message: ") + e.message());
    } catch (const ChannelError &e) {
        // No native updater on this system: the download page is the way to install.
        const char *key = e.kind() == ChannelError::Kind::Unavailable ? trKey("update_ota_manual_install")
                                                                      : trKey("update_ota_install_error");
        throw StepFailed(key, QStringLiteral("Failed to install application ") + QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        throw StepFailed(trKey("update_ota_install_error"),
                         QStringLiteral("Failed to install application ") + QString::fromUtf8(e.what()));
    }
}

void UpdateDialogState::onProgress(qint64 received, qint64 total)
{
    // Without a known total there is no percentage, so the last one stays. Otherwise 30 of 120
    // bytes gives 25, and receiving more than the total is held at 100.
    if (total <= 0)
        return;
    m_progress = qBound(0.0, double(received) / double(total) * 100.0, 100.0);
    Q_EMIT changed();
}

} // namespace vx
