#pragma once

#include "ui/page_state.h"
#include "core/translation.h"

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventSignUp = "sign_up";

class AccountFollowUp;
class AccountOperations;
class AccountNavigation;
class AccountNotices;
class ConfigValues;

// Configuration key: the message shown once an account is made.
inline constexpr auto kRegisterSuccessMsgKey = "register_success_msg";

// The launch parameters a registration takes from the app's start or its clipboard.
class RegistrationLaunch
{
public:
    virtual ~RegistrationLaunch() = default;
    // Reads the clipboard's launch parameters once, then answers every parameter known.
    virtual QCoro::Task<QMap<QString, QString>> loadLaunchParameters() = 0;
};

// The second step: the code, the password and, for a new account, the referral code and the
// newsletter choice; then the account is made (or its password set) and signed in.
class RegisterPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString purpose READ purpose CONSTANT)
    Q_PROPERTY(QString contactType READ contactType CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString username READ username CONSTANT)
    Q_PROPERTY(QVariantMap phone READ phone CONSTANT)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(QString referral READ referral WRITE setReferral NOTIFY formChanged)
    Q_PROPERTY(bool newsletter READ newsletter WRITE setNewsletter NOTIFY formChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY formChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The captcha of a user-name registration, as a data URL; "" without one.
    Q_PROPERTY(QString captchaImage READ captchaImage NOTIFY captchaChanged)
    // The captcha is on its way: the first second after opening, and while a new one is asked for.
    Q_PROPERTY(bool captchaLoading READ captchaLoading NOTIFY captchaChanged)

public:
    using Takes = PagePorts<AccountOperations &, AccountNavigation &, AccountNotices &, AccountFollowUp &,
                            RegistrationLaunch &, const Translator &, const ConfigValues &>;
    RegisterPageState(AccountOperations &operations, AccountNavigation &navigation, AccountNotices &notices,
                      AccountFollowUp &followUp, RegistrationLaunch &launch, const Translator &texts,
                      const ConfigValues &config, QVariantMap args, QObject *parent = nullptr);

    QString purpose() const { return m_purpose; }
    QString contactType() const { return m_contactType; }
    QString email() const { return m_email; }
    QString username() const { return m_username; }
    QVariantMap phone() const { return m_phone; }
    QString code() const { return m_code; }
    void setCode(const QString &code);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QString referral() const { return m_referral; }
    void setReferral(const QString &referral);
    bool newsletter() const { return m_newsletter; }
    void setNewsletter(bool value);
    bool passwordVisible() const { return m_passwordVisible; }
    int countdown() const { return m_countdown; }
    bool busy() const { return m_busy; }
    QString captchaImage() const;
    bool captchaLoading() const { return m_openingDelay || m_resending; }

    // The account name of the contact: the address, the number without its plus, the user name.
    QString accountName() const;
    Q_INVOKABLE void togglePasswordVisible();
    Q_INVOKABLE void submit();
    Q_INVOKABLE void resend();
    // The snack bar's text once the user name was copied.
    Q_INVOKABLE QString copiedNotice() const;
    QCoro::Task<> runSubmit();
    QCoro::Task<> runResend();

Q_SIGNALS:
    void formChanged();
    void countdownChanged();
    void busyChanged();
    void captchaChanged();

protected:
    void onStart() override;

private:
    QCoro::Task<> takeLaunchParameters();
    void startCountdown();
    void setBusy(bool value);

    AccountOperations &m_operations;
    AccountNavigation &m_navigation;
    AccountNotices &m_notices;
    AccountFollowUp &m_followUp;
    RegistrationLaunch &m_launch;
    const Translator &m_texts;
    const ConfigValues &m_config;
    QString m_purpose;
    QString m_contactType;
    QString m_prev;
    QString m_email;
    QString m_username;
    QVariantMap m_phone;
    QString m_code;
    QString m_password;
    QString m_referral;
    std::optional<QString> m_channel;
    bool m_newsletter = true;
    bool m_passwordVisible = false;
    int m_countdown = 0;
    QTimer *m_countdownTimer = nullptr;
    bool m_busy = false;
    int m_captchaRevision = 0;
    bool m_openingDelay = true;
    bool m_resending = false;
};

} // namespace vx
