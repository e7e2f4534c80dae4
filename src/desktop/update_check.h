#pragma once

#include "desktop/update_checks.h"
#include "platform/installer_download.h"
#include "core/translation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace vx {

class DialogHost;
class RemoteConfig;
class MethodChannel;

// Entries of the configuration's update record and the configuration value read here.
inline constexpr auto kUpdateVersion = "version";
inline constexpr auto kUpdateMessage = "message";
inline constexpr auto kUpdateForceVersion = "force_version";
inline constexpr auto kUpdateUrl = "url";
// Optional: the installer's byte count and SHA-256 (hex) the download must match.
inline constexpr auto kUpdateSize = "size";
inline constexpr auto kUpdateSha256 = "sha256";
inline constexpr auto kConfigUpdateAllChannel = "update_all_channel";
// The channel whose builds always follow the forced-update rule.
inline constexpr auto kSeoChannel = "seo";
inline constexpr auto kUpdateLinkEvent = "launch_url_update";
inline constexpr auto kInAppUpdateEvent = "in_app_update";
inline constexpr auto kUpdateDialogView = "qrc:/Velmorix/desktop/UpdateDialog.qml";

// What an update decision reads.
struct UpdateFacts
{
    QString appVersion;
    QString channel;
    QString updateAllChannel;
    QString language;
    QVariantMap updateInfo;
    bool channelRule = true;
};

struct UpdateDecision
{
    bool offer = false;
    bool forced = false;
    QString version;
    QString message;
    QString link;
};

// "force" when the channel rule is off or the channel is "seo"; else the configured mode.
QString updateMode(bool channelRule, const QString &channel, const QString &updateAllChannel);
UpdateDecision decideUpdate(const UpdateFacts &facts);
// The update link for a language: "manifest" becomes "manifest_<lang>" unless English, then the
// version is appended as the query item "v".
QString updateLink(const QString &url, const QString &language, const QString &version);
// The size and checksum the record announces; a value that does not parse is none.
InstallerIntegrity announcedIntegrity(const QVariantMap &updateInfo);

// What the update check needs of the application around it.
class UpdateHost
{
public:
    virtual ~UpdateHost() = default;
    // Whether a page of the app is on screen to show dialogs over.
    virtual bool pageOnScreen() const = 0;
    // Fetches the configuration when it is older than maxAge; never throws.
    virtual QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) = 0;
    // Opens a web link outside the app and logs the event with it.
    virtual void openLink(const QString &link, const QString &eventName) = 0;
    virtual void logEvent(const QString &name) = 0;
};

// Where an update is installed from and by whom.
struct UpdateInstallSetup
{
    // The network the installer is downloaded over; asked only when a download starts.
    std::function<QNetworkAccessManager &()> network;
    // The native updater's channel.
    std::shared_ptr<MethodChannel> updater;
    // Where the installer is downloaded to; empty: the system's temporary folder.
    QString installerDirectory;
};

// Compares the configured newest version with the running one, offers the update, and
// downloads the installer for the native updater or opens the update link. One check at a
// time: the update record's "isUpdating" is set while a check runs and cleared however it ends.
// How long the check waits for a page to show its dialogs over, and before it offers an update
// (tests shorten them).
struct UpdateCheckWaits
{
    std::chrono::milliseconds pageWaitStep{500};
    int pageWaitSteps = 60;
    std::chrono::milliseconds offerDelay{300};
};

class UpdateChecker : public QObject, public UpdateChecks
{
    Q_OBJECT

public:
    UpdateChecker(DialogHost &dialogs, UpdateHost &host, UpdateInstallSetup install, const Translator &texts,
                  RemoteConfig &config, UpdateCheckWaits waits = {}, QObject *parent = nullptr);

    QCoro::Task<> checkForUpdate(UpdateCheckOptions options) override;
    // The updater dialog for a link; completes when it closes.
    QCoro::Task<> showInAppUpdater(QString link, QString title, bool forced, InstallerIntegrity integrity);

private:
    QCoro::Task<> runCheck(UpdateCheckOptions options);
    QCoro::Task<> onUpdateDialogAnswer(bool accepted, UpdateDecision decision, UpdateCheckOptions options);
    void checkAgain(const UpdateCheckOptions &options);

    DialogHost &m_dialogs;
    UpdateHost &m_host;
    const Translator &m_texts;
    // Read, and its update record marked while a check runs.
    RemoteConfig &m_config;
    UpdateInstallSetup m_install;
    UpdateCheckWaits m_waits;
};

} // namespace vx
