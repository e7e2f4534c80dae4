#pragma once

#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "core/app_statics.h"
#include "core/telemetry_agent.h"
#include "platform/preference_store.h"
#include "support/client_rig.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace vx::test {

// Host selection's surroundings in a test: telemetry events and detected countries are kept
// here; attributes and switches are the telemetry agent's, the preferred host is the given
// preference store's.
class FakeHostEnvironment : public HostSelectionEnvironment
{
public:
    explicit FakeHostEnvironment(const PreferenceStore &preferences) : m_preferences(preferences) {}

    void recordTelemetryEvent(const QVariantMap &record) override { telemetry.append(record); }
    bool telemetrySwitch(const QString &kind) override { return isTelemetryLogEventOn(kind); }
    void setTelemetryAttribute(const QString &name, const QVariant &value) override
    {
        setTelemetryAttributes({{name, value}});
    }
    bool tunnelRunning() override { return tunnel; }
    void applyDetectedCountry(const QString &code) override { countries.append(code); }
    QString userToken() override { return token; }
    QString deviceModel() override { return model; }
    QString osVersion() override { return os; }
    QString preferredHost() override
    {
        return m_preferences.getPrefString(QString::fromLatin1(kPrefPreferredHost)).value_or(QString());
    }

    void clear()
    {
        telemetry.clear();
        countries.clear();
        tunnel = false;
        token.clear();
        model.clear();
        os = vx::osVersion();
    }

    QList<QVariantMap> telemetry;
    QStringList countries;
    bool tunnel = false;
    QString token;
    QString model;
    QString os = vx::osVersion();

private:
    const PreferenceStore &m_preferences;
};

// A client over the rig's host state, with the host selection and discovery over it; the
// client reads the given clock.
struct HostSelectionRig
{
    // trusted: certificate authorities the client trusts besides the system's.
    explicit HostSelectionRig(QList<QSslCertificate> trusted = {}) : HostSelectionRig(std::move(trusted), &systemTime) {}
    explicit HostSelectionRig(ClockSource clock) : HostSelectionRig({}, std::move(clock)) {}
    HostSelectionRig(QList<QSslCertificate> trusted, ClockSource clock)
        : client(QString(), std::move(trusted))
        , api(clientWith(std::move(clock)))
    {
    }

    ClientRig client;
    std::shared_ptr<ApiClient> api;
    FakeHostEnvironment environment{client.preferences};
    HostSelection selection{client.hosts, *api, environment, client.analytics.service, client.secure};
    HubDiscovery discovery{selection};

    HostState &hosts() { return client.hosts; }
    PreferenceStore &preferences() { return client.preferences; }

private:
    std::shared_ptr<ApiClient> clientWith(ClockSource clock)
    {
        client.clock = std::move(clock);
        return client.makeClient();
    }
};

} // namespace vx::test
