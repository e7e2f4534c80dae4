#pragma once

#include "core/translation.h"
#include "ui/page_state.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventDeleteAccount = "delete_acc";

class AccountChanges;
class AccountDialogs;
class AccountFollowUp;
class AccountNavigation;
class AccountNotices;
class AccountStatusCardState;
class ConfigValues;
class UserModel;

// The configuration switch that offers the account's deletion.
inline constexpr auto kAccountDeletionKey = "acc_deletion_status";

// The signed-in user's page: the greeting, the plan's badge, the status card, the plans (the plan
// switch section, made by the store's pages) and, where the configuration allows it, the
// account's deletion behind a typed phrase. Asks for an account while nobody is signed in.
class MyAccountPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString greeting READ greeting NOTIFY changed)
    Q_PROPERTY(QString planType READ planType NOTIFY changed)
    // The badge of the plan type: "vip", "regular" or "free" (the view picks the look's picture).
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY changed)
    Q_PROPERTY(bool deletionEnabled READ deletionEnabled CONSTANT)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(QString confirmationText READ confirmationText WRITE setConfirmationText NOTIFY confirmationChanged)
    Q_PROPERTY(bool phraseMatches READ phraseMatches NOTIFY confirmationChanged)
    // The red hint under a typed text that is not the phrase.
    Q_PROPERTY(bool phraseError READ phraseError NOTIFY confirmationChanged)
    Q_PROPERTY(AccountStatusCardState *statusCard READ statusCard CONSTANT)
    Q_PROPERTY(QObject *planSwitch READ planSwitch CONSTANT)

public:
    struct Roles
    {
        UserModel &user;
        AccountChanges &changes;
        AccountNavigation &navigation;
        AccountNotices &notices;
        AccountDialogs &dialogs;
        AccountFollowUp &events;
        const Translator &texts;
        const ConfigValues &config;
    };

    // deletionEnabled: whether the configuration offers the deletion, read once for the page.
    MyAccountPageState(Roles roles, bool deletionEnabled, QObject *parent = nullptr);

    QString name() const;
    QString greeting() const;
    QString planType() const;
    QString badgeKind() const;
    bool deletionEnabled() const { return m_deletionEnabled; }
    bool deleting() const { return m_deleting; }
    QString confirmationText() const { return m_confirmation; }
    void setConfirmationText(const QString &text);
    bool phraseMatches() const;
    bool phraseError() const { return !m_confirmation.isEmpty() && !phraseMatches(); }
    AccountStatusCardState *statusCard() const { return m_card; }
    QObject *planSwitch() const { return m_planSwitch; }
    // The plan switch section's state, made by the store's pages; the page owns it.
    void setPlanSwitch(QObject *section);

    Q_INVOKABLE void openManage();
    // The devices signed in to the account.
    Q_INVOKABLE void openDevices();
    Q_INVOKABLE void deleteAccount();
    // The steps behind the delete button, awaitable for tests.
    QCoro::Task<> confirmAndDelete();

Q_SIGNALS:
    void changed();
    void deletingChanged();
    void confirmationChanged();

protected:
    void onStart() override;
    void onDispose() override;

private:
    void userChanged();
    void setDeleting(bool value);

    Roles m_r;
    bool m_deletionEnabled;
    AccountStatusCardState *m_card;
    QPointer<QObject> m_planSwitch;
    bool m_deleting = false;
    bool m_prompted = false;
    bool m_tourAsked = false;
    QString m_confirmation;
};

// The badge of a plan type: vip, regular, or free for any other.
QString planBadgeKind(const QString &planType);

} // namespace vx
