#pragma once

#include "ui/page_state.h"
#include "core/translation.h"
#include "core/storage_keys.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventLogin = "login";

class AccountFollowUp;
class ConfigValues;
class AccountOperations;
class AccountNavigation;
class AccountNotices;
struct UserResult;

// Preference: whether the home notices stay hidden; a sign-in with another account shows them again.

// The sign-in page: the account and password fields, the remembered sign-in, the device-limit
// check with its hand-over to the devices page, and the failure popup.
class LoginPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY passwordVisibleChanged)
    // The password came from storage or the app: it can be used or replaced, never shown or edited.
    Q_PROPERTY(bool savedPasswordMode READ savedPasswordMode NOTIFY passwordChanged)
    // Where the focus goes once the form is filled: "account", "password" or "button".
    Q_PROPERTY(QString focusTarget READ focusTarget NOTIFY focusTargetChanged)
    Q_PROPERTY(QString prev READ prev CONSTANT)

public:
    using Takes =
        PagePorts<AccountOperations &, AccountNavigation &, AccountNotices &, AccountFollowUp &, const Translator &,
                  const ConfigValues &>;
    // args: the route's "name", "password" (only ever from inside the app) and "prev".
    LoginPageState(AccountOperations &operations, AccountNavigation &navigation, AccountNotices &notices,
                   AccountFollowUp &followUp, const Translator &texts, const ConfigValues &config, QVariantMap args,
                   QObject *parent = nullptr);
    ~LoginPageState() override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString password() const { return m_password; }
    // A change while a saved password is shown clears the field and leaves that mode.
    void setPassword(const QString &password);
    bool submitting() const { return m_submitting; }
    bool passwordVisible() const { return m_passwordVisible; }
    bool savedPasswordMode() const { return m_savedPasswordMode; }
    QString focusTarget() const { return m_focusTarget; }
    QString prev() const { return m_prev; }

    Q_INVOKABLE void submit();
    // The first typed character replaces a saved password as a whole.
    Q_INVOKABLE void typeOverSavedPassword(const QString &text);
    Q_INVOKABLE void togglePasswordVisible();
    Q_INVOKABLE void openPasswordRecovery();
    Q_INVOKABLE void openRegistration();
    // How to find a forgotten account name.
    Q_INVOKABLE void showAccountRecovery();

    // Completes when the remembered sign-in has been read into the form.
    QCoro::Task<> restoreSavedCredentials();
    QCoro::Task<> runSubmit();
    // Signs in with the form, replacing the device of tokenId when one is given.
    QCoro::Task<> loginWithDevice(std::optional<QString> tokenId);

Q_SIGNALS:
    void nameChanged();
    void passwordChanged();
    void submittingChanged();
    void passwordVisibleChanged();
    void focusTargetChanged();
    void signedIn();

protected:
    void onStart() override;

private:
    void setSubmitting(bool value);
    void showFailure(const UserResult &result);

    AccountOperations &m_operations;
    AccountNavigation &m_navigation;
    AccountNotices &m_notices;
    AccountFollowUp &m_followUp;
    const Translator &m_texts;
    const ConfigValues &m_config;
    QVariantMap m_args;
    QString m_prev;
    QString m_name;
    QString m_password;
    QString m_savedPassword;
    bool m_submitting = false;
    bool m_passwordVisible = false;
    bool m_savedPasswordMode = false;
    QString m_focusTarget = QStringLiteral("account");
};

} // namespace vx
