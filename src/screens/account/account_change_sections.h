#pragma once

#include "core/translation.h"
#include "ui/page_state.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

class AccountChanges;
class AccountDialogs;
class ConfigValues;
class UserModel;

// The roles the account management page's sections play on.
struct AccountSectionRoles
{
    UserModel &user;
    AccountChanges &changes;
    AccountDialogs &dialogs;
    const Translator &texts;
    const ConfigValues &config;
};

// A section of the account management page that edits in place: closed, it shows the current
// value and "update"; open, its editor, one request at a time.
class AccountSectionState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account management page")

    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString currentValue READ currentValue NOTIFY changed)

public:
    AccountSectionState(AccountSectionRoles roles, QObject *parent);

    bool editing() const { return m_editing; }
    bool busy() const { return m_busy; }
    virtual QString currentValue() const = 0;

    Q_INVOKABLE void open();
    // Closes the editor and empties it.
    Q_INVOKABLE virtual void cancel();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;
    void setBusy(bool value);
    // Shows a failure unless the section has gone meanwhile.
    void showFailure(const QStringList &titleKeys, const QString &message);

    AccountSectionRoles m_r;
    bool m_editing = false;
    bool m_busy = false;
};

// The e-mail or the phone section: the new contact and the password ask for a code, which
// the new contact receives; the code confirms the change.
class ContactSectionState : public AccountSectionState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account management page")

    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    // The phone field's number: {"phone", "dialCode", "isoCode"}.
    Q_PROPERTY(QVariantMap phone READ phone WRITE setPhone NOTIFY fieldsChanged)
    // Guidance under the e-mail fields once typed in; they never block a send.
    Q_PROPERTY(QString contactError READ contactError NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY fieldsChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)

public:
    static constexpr int kCountdownSeconds = 60;

    // type: "email" or "phone"; phone: the phone field's first number.
    ContactSectionState(AccountSectionRoles roles, QString type, QVariantMap phone, QObject *parent);

    QString type() const { return m_type; }
    QString contact() const { return m_contact; }
    void setContact(const QString &text);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString code() const { return m_code; }
    void setCode(const QString &text);
    QVariantMap phone() const { return m_phone; }
    void setPhone(const QVariantMap &value);
    QString contactError() const;
    QString confirmationError() const;
    bool codeSent() const { return m_codeSent; }
    int countdown() const { return m_countdown; }
    QString currentValue() const override;

    Q_INVOKABLE void sendCode();
    Q_INVOKABLE void confirm();
    void cancel() override;
    // One second of the resend countdown (the timer's, or a test's).
    void tickCountdown();

    // The requests behind the buttons, awaitable for tests.
    QCoro::Task<> runSend();
    QCoro::Task<> runConfirm();

Q_SIGNALS:
    void fieldsChanged();
    void countdownChanged();
    // The code was sent: the view moves the focus to the code field.
    void codeFieldDue();

private:
    QString newContact() const;
    void startCountdown();
    void stopCountdown();

    QString m_type;
    QVariantMap m_firstPhone;
    QVariantMap m_phone;
    QString m_contact;
    QString m_confirmation;
    QString m_password;
    QString m_code;
    bool m_contactTouched = false;
    bool m_confirmationTouched = false;
    bool m_codeSent = false;
    int m_countdown = 0;
    QTimer *m_timer = nullptr;
};

// The password section: the current and the new password, changed in one request.
class PasswordSectionState : public AccountSectionState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account management page")

    Q_PROPERTY(QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY fieldsChanged)

public:
    PasswordSectionState(AccountSectionRoles roles, QObject *parent);

    QString currentPassword() const { return m_current; }
    void setCurrentPassword(const QString &text);
    QString newPassword() const { return m_new; }
    void setNewPassword(const QString &text);
    QString currentValue() const override { return QStringLiteral("***********"); }

    Q_INVOKABLE void submit();
    void cancel() override;
    QCoro::Task<> runSubmit();

Q_SIGNALS:
    void fieldsChanged();

private:
    QString m_current;
    QString m_new;
};

// The account management page: the e-mail, phone and password sections. Asks for an account
// while nobody is signed in.
class AccountManagePageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(ContactSectionState *email READ email CONSTANT)
    Q_PROPERTY(ContactSectionState *phone READ phone CONSTANT)
    Q_PROPERTY(PasswordSectionState *password READ password CONSTANT)

public:
    AccountManagePageState(AccountSectionRoles roles, QVariantMap firstPhone, QObject *parent = nullptr);

    ContactSectionState *email() const { return m_email; }
    ContactSectionState *phone() const { return m_phone; }
    PasswordSectionState *password() const { return m_password; }

protected:
    void onStart() override;
    void onDispose() override;

private:
    void userChanged();

    AccountSectionRoles m_r;
    ContactSectionState *m_email;
    ContactSectionState *m_phone;
    PasswordSectionState *m_password;
    bool m_prompted = false;
};

} // namespace vx
