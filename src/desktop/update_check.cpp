/*
 * Decides whether an update is to be offered, asks the user, and then opens the store link or runs
 * the in-app updater. A check waits for a page, may refresh the configuration, collects the facts
 * and passes them to the decision, which works on those facts alone. The "isUpdating" entry in the
 * shared update info keeps a second check from starting while one runs, up to and including the
 * answer to the offer. That entry is cleared before the answer is acted on, because a forced offer
 * leads to another check afterwards.
 */
#include "desktop/update_check.h"

#include "ui/dialog_host.h"
#include "desktop/update_dialog_state.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "core/translation.h"

#include <QColor>
#include <QDir>
#include <QRegularExpression>

namespace vx {

namespace {

inline constexpr auto kModeCheck = "check";
inline constexpr auto kModeForce = "force";
// Material icon code points of the offer and of the no-update popup.
inline constexpr int kUpdateIconCodePoint = 983563;
inline constexpr int kNoUpdateIconCodePoint = 58172;
// Yellow, shade 700.
inline constexpr unsigned kNoUpdateColor = kPopupWarningInk;
inline constexpr std::chrono::seconds kConfigMaxAge{60};

// Only a missing or null value gives the fallback; an empty text that is present is returned as it
// is.
QString infoText(const QVariantMap &info, const char *key, const QString &fallback)
{
    const QVariant value = info.value(QString::fromLatin1(key));
    return value.isNull() ? fallback : value.toString();
}

bool isUpdating(const QVariantMap &updateInfo)
{
    return updateInfo.value(QString::fromLatin1(kUpdateIsUpdating)).toBool();
}

void setUpdating(QVariantMap &updateInfo, bool value)
{
    updateInfo.insert(QString::fromLatin1(kUpdateIsUpdating), value);
}

// Clears "isUpdating" and closes the busy dialog however the check ends.
class CheckScope
{
public:
    // Works on the map passed in by reference, the same one checkForUpdate reads, so both it and
    // the dialog host must outlive the scope.
    CheckScope(DialogHost &dialogs, QVariantMap &updateInfo) : m_dialogs(dialogs), m_updateInfo(updateInfo)
    {
        setUpdating(m_updateInfo, true);
    }
    ~CheckScope()
    {
        closeBusy();
        setUpdating(m_updateInfo, false);
    }
    CheckScope(const CheckScope &) = delete;
    CheckScope &operator=(const CheckScope &) = delete;

    void showBusy() { m_busy = m_dialogs.open(buildBusyDialog()); }
    // May be called repeatedly: the handle is zeroed after the first call, so the destructor does
    // nothing more to a dialog closed earlier. The dialog may also have been closed elsewhere,
    // hence the isOpen test.
    void closeBusy()
    {
        if (m_busy && m_dialogs.isOpen(m_busy))
            m_dialogs.close(m_busy);
        m_busy = 0;
    }

private:
    DialogHost &m_dialogs;
    QVariantMap &m_updateInfo;
    int m_busy = 0;
};

DialogRequest updateAvailableDialog(const Translator &texts, const QString &offerText, bool forced)
{
    DialogRequest request;
    request.options = {
        {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                               {QStringLiteral("codePoint"), kUpdateIconCodePoint},
                                               {QStringLiteral("size"), 40}}},
        {QStringLiteral("title"), texts.translate(QStringLiteral("update_title"))},
        {QStringLiteral("leadingMessage"), offerText},
        {QStringLiteral("textAlign"), QVariant::fromValue(nullptr)},
        {QStringLiteral("dismissLabel"), texts.translate(QStringLiteral("update_button"))},
    };
    // A forced offer can be left neither by clicking beside it nor by going back.
    request.barrierDismissible = !forced;
    request.blocksBack = forced;
    return request;
}

DialogRequest buildNoUpdatePopup(const Translator &texts)
{
    const QColor yellow = QColor::fromRgba(kNoUpdateColor);
    DialogRequest request;
    request.options = {
        {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                               {QStringLiteral("codePoint"), kNoUpdateIconCodePoint},
                                               {QStringLiteral("size"), 60},
                                               {QStringLiteral("color"), yellow}}},
        {QStringLiteral("title"), texts.translate(QStringLiteral("no_update_title"))},
        {QStringLiteral("titleColor"), yellow},
    };
    return request;
}

} // namespace

// The configured value counts only when the channel rule is asked for and the channel is not the
// SEO one; in other cases the mode is "force". The configured value is returned unchecked, and
// decideUpdate makes no offer for anything but "check" or "force".
QString updateMode(bool channelRule, const QString &channel, const QString &updateAllChannel)
{
    if (!channelRule || channel == QLatin1String(kSeoChannel))
        return QString::fromLatin1(kModeForce);
    return updateAllChannel;
}

UpdateDecision decideUpdate(const UpdateFacts &facts)
{
    UpdateDecision decision;
    const QString mode = updateMode(facts.channelRule, facts.channel, facts.updateAllChannel);
    decision.version = infoText(facts.updateInfo, kUpdateVersion, QStringLiteral("0"));
    const bool modeOffers = mode == QLatin1String(kModeCheck) || mode == QLatin1String(kModeForce);
    // Without an offer only the version is filled in; message, link and the forced flag keep their
    // defaults.
    if (!modeOffers || !isVersionOlder(decision.version, facts.appVersion))
        return decision;
    decision.offer = true;
    decision.message = infoText(facts.updateInfo, kUpdateMessage, QString());
    const QString forceVersion = infoText(facts.updateInfo, kUpdateForceVersion, QStringLiteral("0"));
    // Forcing takes both the mode "force" and a force version that passes the same comparison as
    // the offered version did. In mode "check" an offer can therefore always be declined.
    decision.forced = mode == QLatin1String(kModeForce) && isVersionOlder(forceVersion, facts.appVersion);
    decision.link = updateLink(infoText(facts.updateInfo, kUpdateUrl, QString()), facts.language, decision.version);
    return decision;
}

// For example "manifest.json" with language "de" and version "2.1" becomes
// "manifest_de.json?v=2.1", while in English the name stays as it is. A link that already has a
// query, such as "get?x=1", is continued with "&v=2.1".
QString updateLink(const QString &url, const QString &language, const QString &version)
{
    QString link = url;
    if (language != QLatin1String(kLangEnglish) && link.contains(QLatin1String("manifest")))
        link.replace(QStringLiteral("manifest"), QStringLiteral("manifest_") + language);
    link += link.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return link + QStringLiteral("v=") + version;
}

// Values that do not parse are treated as not announced: the field keeps its default. A size may
// come as number or text, so "1024" and 1024 are equal and 0 is accepted, but "-5" or "abc" is
// not. The hash must be exactly 64 hex digits once trimmed and lower-cased.
InstallerIntegrity announcedIntegrity(const QVariantMap &updateInfo)
{
    InstallerIntegrity integrity;
    bool ok = false;
    const qint64 size = updateInfo.value(QString::fromLatin1(kUpdateSize)).toString().trimmed().toLongLong(&ok);
    if (ok && size >= 0)
        integrity.size = size;
    const QString sha = updateInfo.value(QString::fromLatin1(kUpdateSha256)).toString().trimmed().toLower();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (hex.match(sha).hasMatch())
        integrity.sha256Hex = sha.toLatin1();
    return integrity;
}

UpdateChecker::UpdateChecker(DialogHost &dialogs, UpdateHost &host, UpdateInstallSetup install,
                             const Translator &texts, RemoteConfig &config, UpdateCheckWaits waits,
                             QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
    , m_host(host)
    , m_texts(texts)
    , m_config(config)
    , m_install(std::move(install))
    , m_waits(waits)
{
}

QCoro::Task<> UpdateChecker::checkForUpdate(UpdateCheckOptions options)
{
    if (isUpdating(m_config.updateInfo()))
        co_return;
    co_await runCheck(options);
}

QCoro::Task<> UpdateChecker::runCheck(UpdateCheckOptions options)
{
    // Each wait below can outlast the checker, so this pointer is tested after the wait before any
    // member is used again.
    const QPointer<UpdateChecker> self(this);
    std::optional<UpdateDecision> offered;
    bool accepted = false;
    {
        // The block bounds the check: leaving it by any co_return closes the busy dialog and
        // clears "isUpdating". The scope refers to the dialogs and the update info rather than to
        // the checker, so this cleanup also runs when the checker is already gone.
        CheckScope scope(m_dialogs, m_config.updateInfo());
        // Polls for a page for a limited time; ten steps of 500 ms, say, would wait 5 seconds at
        // most. Running out of steps does not end the check yet: a requested refresh still takes
        // place, and the page test after it decides.
        for (int step = 0; !m_host.pageOnScreen() && step < m_waits.pageWaitSteps; ++step) {
            co_await sleepFor(m_waits.pageWaitStep);
            if (!self)
                co_return;
        }
        if (options.interactive && m_host.pageOnScreen())
            scope.showBusy();
        if (options.refresh) {
            co_await m_host.refreshConfig(kConfigMaxAge);
            if (!self)
                co_return;
        }
        if (!m_host.pageOnScreen())
            co_return;

        // Collected only after the refresh, so that the decision rests on the newest
        // configuration.
        UpdateFacts facts;
        facts.appVersion = appVersion();
        facts.channel = channel();
        facts.updateAllChannel = m_config.value(QString::fromLatin1(kConfigUpdateAllChannel));
        facts.language = m_texts.language();
        facts.updateInfo = m_config.updateInfo();
        facts.channelRule = options.channelRule;
        const UpdateDecision decision = decideUpdate(facts);

        if (!decision.offer) {
            // A check the user did not ask for ends silently; only an interactive one reports that
            // there is nothing new.
            if (!options.interactive)
                co_return;
            // The busy dialog has to go before the popup is shown, as the scope itself would close
            // it only after the popup was answered.
            scope.closeBusy();
            co_await m_dialogs.show(buildNoUpdatePopup(m_texts));
            co_return;
        }

        if (options.interactive) {
            scope.closeBusy();
        } else {
            // An offer nobody asked for is held back a little. The page may disappear in that
            // time, which is why it is tested again before the dialog opens.
            co_await sleepFor(m_waits.offerDelay);
            if (!self)
                co_return;
        }
        if (!m_host.pageOnScreen())
            co_return;
        const QVariantMap params{{QStringLiteral("new_version"), decision.version},
                                 {QStringLiteral("message"), decision.message}};
        const QString offerText = m_texts.translate(QStringLiteral("has_update"), TrOptions{QString(), QString(), params});
        const DialogHost::Result answer = co_await m_dialogs.show(updateAvailableDialog(m_texts, offerText, decision.forced));
        if (!self)
            co_return;
        offered = decision;
        accepted = dialogConfirmed(answer);
    }
    // The check has ended: a forced offer may start the next one.
    co_await onUpdateDialogAnswer(accepted, *offered, options);
}

QCoro::Task<> UpdateChecker::onUpdateDialogAnswer(bool accepted, UpdateDecision decision, UpdateCheckOptions options)
{
    const QPointer<UpdateChecker> self(this);
    if (accepted) {
        m_host.logEvent(QString::fromLatin1(kInAppUpdateEvent));
        // Store builds hand the link over and go on at once; other builds wait here until the
        // updater dialog has closed.
        if (isStoreBuild()) {
            m_host.openLink(decision.link, QString::fromLatin1(kUpdateLinkEvent));
        } else {
            co_await showInAppUpdater(decision.link, m_texts.translate(QStringLiteral("update_title")), decision.forced,
                                      announcedIntegrity(m_config.updateInfo()));
            if (!self)
                co_return;
        }
    }
    // Applies to a declined offer as well as an accepted one, so a forced update comes back until
    // a check no longer finds it forced.
    if (decision.forced)
        checkAgain(options);
}

void UpdateChecker::checkAgain(const UpdateCheckOptions &options)
{
    // Only the channel rule is carried over; the other options go back to their defaults, whatever
    // the first check was started with.
    UpdateCheckOptions again;
    again.channelRule = options.channelRule;
    // Started detached, so repeated forced offers do not pile up as coroutines waiting for one
    // another.
    startDetached(checkForUpdate(again));
}

QCoro::Task<> UpdateChecker::showInAppUpdater(QString link, QString title, bool forced, InstallerIntegrity integrity)
{
    if (!m_host.pageOnScreen())
        co_return;
    // A configured installer directory takes precedence over the default folder, and the network
    // object is obtained anew for each dialog.
    UpdateDialogState::Setup setup{title,
                                   link,
                                   integrity,
                                   m_install.installerDirectory.isEmpty() ? installerFolder() : m_install.installerDirectory,
                                   m_install.network(),
                                   m_install.updater,
                                   m_host};
    // The checker is the parent, so the state is deleted with it if the checker goes away while
    // the dialog is open.
    auto *state = new UpdateDialogState(std::move(setup), this);
    DialogRequest request;
    request.view = QString::fromLatin1(kUpdateDialogView);
    request.options = {{QStringLiteral("dialogState"), QVariant::fromValue<QObject *>(state)},
                       {QStringLiteral("forced"), forced}};
    request.barrierDismissible = !forced;
    // Going back is blocked even when the update is not forced, unlike in the offer dialog; there
    // only a forced offer blocks it.
    request.blocksBack = true;
    const int handle = m_dialogs.open(std::move(request));
    const QPointer<DialogHost> dialogs(&m_dialogs);
    // Connected before start() so that a signal sent during the start is not missed. The
    // connection needs the handle, so the dialog must be opened first.
    connect(state, &UpdateDialogState::handedOver, this, [dialogs, handle] {
        if (dialogs && dialogs->isOpen(handle))
            dialogs->dismiss(handle);
    });
    state->start();
    const QPointer<UpdateDialogState> alive(state);
    co_await m_dialogs.result(handle);
    // The state may have been deleted along with the checker during the wait; otherwise it is
    // released here and deleted from the event loop, not in the middle of a signal it may be
    // sending.
    if (alive) {
        alive->release();
        alive->deleteLater();
    }
}

} // namespace vx
