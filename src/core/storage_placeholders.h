#pragma once

// Stand-ins for the preference-store registration and the secure storage
// service until the storage module provides them under the same names.

#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vx {

class SecureStorage : public QObject
{
    Q_OBJECT

public:
    explicit SecureStorage(const QString &account, QObject *parent = nullptr);
    QString account() const { return m_account; }

private:
    QString m_account;
};

// Registers PreferenceStore (it signals its own readiness); a second call keeps the registered store.
QCoro::Task<> registerPreferenceStore();
// The secure storage of the current app word's account.
std::shared_ptr<SecureStorage> createSecureStorage();

} // namespace vx
