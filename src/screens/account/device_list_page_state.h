#pragma once

#include "ui/page_state.h"
#include "core/translation.h"

#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventDeviceUnbind = "device_unbind";

class AccountFollowUp;
class AccountNavigation;
class AccountNotices;
class DeviceIdentity;
class UserModel;

// The devices page: the tokens signed in to the account, each of which can be signed out. Opened
// by the sign-in at the device limit with its tokens and a login callback, choosing a device signs
// this one in in its place; opened without, it fetches the account's devices and revokes.
class DeviceListPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    // One map per device: name, model, system, lastUsed (texts), current, revocable (its button
    // shows), loading (flags).
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool signInMode READ signInMode CONSTANT)

public:
    using Takes = PagePorts<UserModel &, const DeviceIdentity &, AccountNavigation &, AccountNotices &,
                            AccountFollowUp &, const Translator &>;
    // args: the route's "tokens" (list of maps) and "login" (a DeviceLoginCallback).
    DeviceListPageState(UserModel &user, const DeviceIdentity &device, AccountNavigation &navigation,
                        AccountNotices &notices, AccountFollowUp &events, const Translator &texts, QVariantMap args,
                        QObject *parent = nullptr);

    QVariantList devices() const;
    bool loading() const;
    bool signInMode() const { return m_login.isValid(); }

    // Signs this device in in place of the row's, or signs the row's device out.
    Q_INVOKABLE void unbind(int row);

Q_SIGNALS:
    void devicesChanged();
    void loadingChanged();

protected:
    void onStart() override;

private:
    void accountChanged();
    QCoro::Task<> fetch();
    QCoro::Task<> revoke(QString id);
    void setLoading(bool value);
    int rowOf(const QString &id) const;

    UserModel &m_user;
    const DeviceIdentity &m_device;
    AccountNavigation &m_navigation;
    AccountNotices &m_notices;
    AccountFollowUp &m_events;
    const Translator &m_texts;
    QVariant m_login;
    QVariantList m_tokens;
    bool m_loading = false;
    bool m_refreshPending = false;
    bool m_wasSignedIn = false;
};

// The last-used line of a device entry.
QString deviceLastUsedText(const Translator &texts, const QVariant &lastUsed);

} // namespace vx
