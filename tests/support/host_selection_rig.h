#pragma once

#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "core/app_statics.h"
#include "core/telemetry.h"
#include "platform/preference_store.h"
#include "support/client_rig.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace vx::test {

// Host selection's surroundings in a test: detected countries are kept here, the preferred host
// is the given preference store's.
class FakeHostEnvironment : public HostSelectionEnvironment
{
public:
    explicit FakeHostEnvironment(const PreferenceStore &preferences) : m_preferences(preferences) {}

    bool tunnelRunning() override { return tunnel; }
    void applyDetectedCountry(const QString &code) override { countries.append(code); }
    QString userToken() override { return token; }
    QString deviceModel() override { return model; }
    QString osVersion() override { return os; }
    QString preferredHost() override
    {
        return m_preferences.value(pref::host);
    }

    void clear()
    {
        countries.clear();
        tunnel = false;
        token.clear();
        model.clear();
        os = vx::osVersion();
    }

    QStringList countries;
    bool tunnel = false;
    QString token;
    QString model;
    QString os = vx::osVersion();

private:
    const PreferenceStore &m_preferences;
};

// A client over the rig's host state, with the host selection and discovery over it; the
// client reads the given clock and times its requests on the given timers.
struct HostSelectionRig
{
    // trusted: certificate authorities the client trusts besides the system's.
    explicit HostSelectionRig(QList<QSslCertificate> trusted = {}) : HostSelectionRig(std::move(trusted), &systemTime) {}
    explicit HostSelectionRig(ClockSource clock) : HostSelectionRig({}, std::move(clock)) {}
    HostSelectionRig(QList<QSslCertificate> trusted, ClockSource clock,
                     std::shared_ptr<TimerSource> timers = std::make_shared<SystemTimers>())
        : client(QString(), std::move(trusted))
        , api(clientWith(std::move(clock), std::move(timers)))
    {
        QObject::connect(&telemetry, &Telemetry::recorded, &telemetry,
                         [this](const QVariantMap &record) { records.append(record); });
    }

    ClientRig client;
    std::shared_ptr<ApiClient> api;
    FakeHostEnvironment environment{client.preferences};
    // The selection's and discovery's own, apart from the client's transport failures.
    Telemetry telemetry;
    QList<QVariantMap> records;
    HostSelection selection{client.hosts, *api, environment, client.analytics.service, client.secure, telemetry};
    HubDiscovery discovery{selection, client.config};

    HostState &hosts() { return client.hosts; }
    PreferenceStore &preferences() { return client.preferences; }

private:
    std::shared_ptr<ApiClient> clientWith(ClockSource clock, std::shared_ptr<TimerSource> timers)
    {
        client.clock = std::move(clock);
        client.timers = std::move(timers);
        return client.makeClient();
    }
};

} // namespace vx::test
