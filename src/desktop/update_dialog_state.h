#pragma once

#include "platform/installer_download.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vx {

class MethodChannel;
class UpdateHost;

// The installer's file name inside the download folder.
inline constexpr auto kInstallerFileName = "sorvek_mac.pkg";

// The updater dialog: downloads the installer with progress, verifies it and hands it to the
// native updater. A failure shows its message, the dismiss and web-download buttons, and opens
// the download page once by itself.
class UpdateDialogState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the update check")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString downloadUrl READ downloadUrl CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

public:
    struct Setup
    {
        QString title;
        QString downloadUrl;
        InstallerIntegrity integrity;
        QString installerDirectory;
        QNetworkAccessManager &network;
        std::shared_ptr<MethodChannel> updater;
        UpdateHost &host;
        // How often the dialog refreshes while it downloads (tests shorten it).
        std::chrono::milliseconds refresh{UpdateDialogState::refreshPeriod};
    };

    static constexpr std::chrono::seconds refreshPeriod{30};

    UpdateDialogState(Setup setup, QObject *parent = nullptr);
    ~UpdateDialogState() override;

    // Starts the refresh timer and the download.
    void start();
    // Stops the timer and ends a running download (the dialog closed).
    void release();

    QString title() const { return m_setup.title; }
    QString downloadUrl() const { return m_setup.downloadUrl; }
    // Percent, 0 to 100.
    double progress() const { return m_progress; }
    QString errorKey() const { return m_errorKey; }
    bool failed() const { return m_failed; }
    // The 30-second refresh runs until a failure stops it; the web-download button shows then.
    bool refreshing() const { return m_timer.isActive(); }
    // The failure behind the error key, for the log only.
    QString installerPath() const { return m_installerPath; }

    // The web-download button.
    Q_INVOKABLE void openDownloadPage();

Q_SIGNALS:
    void changed();
    // The native updater took the package over.
    void handedOver();

private:
    QCoro::Task<> downloadAndInstallUpdate();
    QCoro::Task<> downloadInstaller();
    QCoro::Task<> invokeInstaller();
    void onProgress(qint64 received, qint64 total);
    void setError(const char *key, const QString &detail);
    // Redraws; opens the download page when a failure asked for it once.
    void rebuild();

    Setup m_setup;
    QTimer m_timer;
    QString m_installerPath;
    double m_progress = 0;
    QString m_errorKey;
    bool m_failed = false;
    bool m_released = false;
    std::optional<bool> m_openLinkOnce;
    std::shared_ptr<InstallerDownload> m_download;
};

} // namespace vx
