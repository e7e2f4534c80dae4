#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "core/translation.h"
#include "core/storage_keys.h"

namespace vx {

inline constexpr auto kEventGuestMode = "guest_mode";

class UserModel;
class PreferenceStore;

inline constexpr auto kGuestModeStatusKey = "guest_mode_status";
inline constexpr auto kGuestModeRepeatStatusKey = "guest_mode_repeat_status";
inline constexpr auto kGuestModeSuccessMsgKey = "guest_mode_success_msg";
// The interstitial advert's event of a guest sign-in.
inline constexpr auto kGuestAdEvent = "guest";

// Answers of the guest dialogs: "guest" starts guest mode, "login" and "code" open those
// routes, "" dismisses.
class GuestDialogs
{
public:
    virtual ~GuestDialogs() = default;
    virtual int showBusy() = 0;
    virtual void closeBusy(int handle) = 0;
    virtual QCoro::Task<QString> offerTrial() = 0;
    virtual QCoro::Task<QString> promptAccount() = 0;
    virtual QCoro::Task<QString> showGuestStatus() = 0;
    virtual QCoro::Task<> showGuestModeOff() = 0;
    virtual QCoro::Task<> showGuestSuccess(QString message) = 0;
    virtual QCoro::Task<QString> showGuestFailed(QString message) = 0;
};

// What guest mode needs of the rest of the client.
class GuestSurroundings
{
public:
    virtual ~GuestSurroundings() = default;
    virtual QCoro::Task<> refreshConfig() = 0;
    virtual QString configValue(const QString &key) const = 0;
    // Reloads the nodes for the new user and, when none is selected and no test runs,
    // selects the first region of the free nodes silently.
    virtual QCoro::Task<> refreshNodesAndPickFreeRegion() = 0;
    virtual QCoro::Task<> connect() = 0;
    virtual void openRoute(const QString &name) = 0;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
    // Not awaited: the interstitial advert of the event.
    virtual void showInterstitialAd(const QString &event) = 0;
};

// The message a failed guest sign-in shows, from the backend's raw reason.
struct GuestFailureText
{
    QString message;
    // The device used up its guest turn: the offer is not made again unless repeats are on.
    bool marksGuestUsed = false;
};
GuestFailureText guestFailureText(const Translator &texts, const QString &rawReason);

// Guest mode: the offer, the guest sign-in with its dialogs, and the free region after it.
class GuestMode : public QObject
{
    Q_OBJECT

public:
    GuestMode(UserModel &user, PreferenceStore &preferences, GuestDialogs &dialogs, GuestSurroundings &around,
              const Translator &texts, QObject *parent = nullptr);

    // Offers the trial, or the account prompt, or the status of an expired guest.
    QCoro::Task<> offer(bool fromConnectButton);
    QCoro::Task<> start(bool connectAfterwards);
    bool inProgress() const { return m_inProgress; }

private:
    QCoro::Task<> routeAnswer(QString answer, bool connectAfterwards);
    bool guestModeOn() const;

    UserModel &m_user;
    PreferenceStore &m_preferences;
    GuestDialogs &m_dialogs;
    GuestSurroundings &m_around;
    const Translator &m_texts;
    bool m_inProgress = false;
};

} // namespace vx
