#pragma once

#include "ui/page_state.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

class AccountFollowUp;
class AccountOperations;
class AccountNavigation;
class AccountNotices;
class ConfigValues;

inline constexpr auto kPhoneRegisterStatusKey = "phone_register_status";
inline constexpr auto kUsernameRegisterStatusKey = "username_register_status";
inline constexpr auto kDefaultRegisterMethodKey = "default_register_method";

// The first step of registration and of a password reset: the contact (e-mail, phone or a
// user name with suggestions) and the request for its code.
class CodeRequestPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString purpose READ purpose CONSTANT)
    Q_PROPERTY(QStringList contactTypes READ contactTypes NOTIFY contactTypesChanged)
    Q_PROPERTY(QString contactType READ contactType WRITE setContactType NOTIFY contactTypeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputChanged)
    Q_PROPERTY(QVariantMap phone READ phone WRITE setPhone NOTIFY inputChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY inputChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    // -1: the custom field.
    Q_PROPERTY(int suggestionIndex READ suggestionIndex WRITE setSuggestionIndex NOTIFY suggestionsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The main button's text key: "next_step" once a code is on its way or for a user name.
    Q_PROPERTY(QString submitLabelKey READ submitLabelKey NOTIFY inputChanged)

public:
    using Takes =
        PagePorts<AccountOperations &, AccountNavigation &, AccountNotices &, AccountFollowUp &, const ConfigValues &>;
    // args: "type" ("register" or "pass_set"), "name", "prev", "phone" (a PhoneNumberValue), "isPhone".
    CodeRequestPageState(AccountOperations &operations, AccountNavigation &navigation, AccountNotices &notices,
                         AccountFollowUp &followUp, const ConfigValues &config, QVariantMap args,
                         QObject *parent = nullptr);

    QString purpose() const { return m_purpose; }
    QStringList contactTypes() const;
    QString contactType() const { return m_contactType; }
    void setContactType(const QString &type);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QVariantMap phone() const { return m_phone; }
    void setPhone(const QVariantMap &phone);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QStringList suggestions() const { return m_suggestions; }
    int suggestionIndex() const { return m_suggestionIndex; }
    void setSuggestionIndex(int index);
    bool busy() const { return m_busy; }
    QString submitLabelKey() const;

    // The name the code is asked for: the address, the number without its plus, the user name.
    QString accountName() const;
    Q_INVOKABLE void submit();
    // "has_account": back to the sign-in page that opened this one, else a new one.
    Q_INVOKABLE void openLogin();
    QCoro::Task<> runSubmit();
    QCoro::Task<> loadSuggestions();

Q_SIGNALS:
    void contactTypesChanged();
    void contactTypeChanged();
    void inputChanged();
    void suggestionsChanged();
    void busyChanged();

protected:
    void onStart() override;

private:
    void openRegister();
    QCoro::Task<> refreshConfiguration();
    void setBusy(bool value);

    AccountOperations &m_operations;
    AccountNavigation &m_navigation;
    AccountNotices &m_notices;
    AccountFollowUp &m_followUp;
    const ConfigValues &m_config;
    QString m_purpose;
    QString m_prev;
    QString m_contactType;
    QString m_email;
    QVariantMap m_phone;
    QString m_username;
    QStringList m_suggestions;
    int m_suggestionIndex = -1;
    bool m_busy = false;
    bool m_edited = true;
    QString m_sentName;
};

} // namespace vx
