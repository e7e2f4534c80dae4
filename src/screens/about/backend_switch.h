#pragma once

#include "screens/shared/startup_work.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace vx {

class AppRouter;
class ConfigValues;
class DialogHost;
class HostState;
class SecureStore;
class Translator;

// Points the running client at another backend host and app word, for administrators, and
// reloads everything that depends on them. One change at a time, busy until its reload ends.
class BackendSwitch final : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Switched,
        Refused,   // nothing changed: not an administrator, busy, a bad word or no usable host
        Failed,    // the reload failed: the app word, its store and its preference are as before
    };
    Q_ENUM(Outcome)

    // secure: the store of the app word, moved with it; config: the configuration the typed
    // word is checked by.
    BackendSwitch(StartupWork work, HostState &hosts, DialogHost &dialogs, AppRouter &router,
                  const Translator &texts, SecureStore &secure, const ConfigValues &config, QObject *parent = nullptr);

    bool running() const { return m_running; }
    // host "": find a host anew; app "": the default app word.
    QCoro::Task<Outcome> change(QString host, QString app);

Q_SIGNALS:
    void runningChanged();

private:
    void setRunning(bool running);
    QCoro::Task<bool> adoptHost(QString host);
    QCoro::Task<bool> discoverHost();
    QCoro::Task<Outcome> reload(QString word);
    void showFailure(const QStringList &lines);

    const StartupWork m_work;
    HostState &m_hosts;
    DialogHost &m_dialogs;
    AppRouter &m_router;
    const Translator &m_texts;
    SecureStore &m_secure;
    const ConfigValues &m_config;
    bool m_running = false;
};

} // namespace vx
