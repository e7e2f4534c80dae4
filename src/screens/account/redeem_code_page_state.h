#pragma once

#include "core/translation.h"
#include "store/store_model.h"
#include "ui/page_state.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

class AccountDialogs;
class ConfigValues;
class AccountNotices;
class UserModel;

// Redeems a store-credit code for the signed-in account and refreshes the user.
class CreditRedemption
{
public:
    virtual ~CreditRedemption() = default;
    virtual QCoro::Task<StoreResult> redeemStoreCredit(QString code) = 0;
};

// The redeem code page: a store-credit code, from the field or a link's "code", redeemed for the
// signed-in account.
class RedeemCodePageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The line for paying users, under the field.
    Q_PROPERTY(bool showDescription READ showDescription NOTIFY accountChanged)

public:
    struct Roles
    {
        UserModel &user;
        CreditRedemption &credit;
        AccountNotices &notices;
        AccountDialogs &dialogs;
        const Translator &texts;
        const ConfigValues &config;
    };

    using Takes = PagePortsIn<Roles, UserModel &, CreditRedemption &, AccountNotices &, AccountDialogs &,
                              const Translator &, const ConfigValues &>;
    // args: the route's optional "code".
    RedeemCodePageState(Roles roles, const QVariantMap &args, QObject *parent = nullptr);

    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool busy() const { return m_busy; }
    bool showDescription() const;

    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();

Q_SIGNALS:
    void codeChanged();
    void busyChanged();
    void accountChanged();

protected:
    void onStart() override;

private:
    void setBusy(bool value);

    Roles m_r;
    QString m_code;
    bool m_busy = false;
};

} // namespace vx
