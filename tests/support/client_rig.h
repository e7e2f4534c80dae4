#pragma once

#include "api/api_client.h"
#include "api/country_settings.h"
#include "api/host_state.h"
#include "api/tunnel_status.h"
#include "platform/device_identity.h"
#include "support/english_texts.h"

#include <memory>

namespace vx::test {

class FakeTunnel : public TunnelStatus
{
public:
    bool tunneled() const override { return up; }
    QCoro::Task<TunnelSignature> tunnelSignature() override { co_return signature; }

    bool up = false;
    TunnelSignature signature;
};

class FakeCountries : public CountryChoice
{
public:
    QString manualCountry() override { return manual; }
    QString detectedCountry() override { return detected; }
    bool isAutoCountry() override { return automatic; }

    QString manual;
    QString detected;
    bool automatic = false;
};

// The collaborators of an API client under test: a device with a fixed
// identifier, a tunnel that is down, no country and the English texts.
struct ClientRig
{
    explicit ClientRig(const QString &deviceId = {})
        : device(describedAs(deviceId))
    {
    }

    static DeviceDescription describedAs(const QString &deviceId)
    {
        DeviceDescription description;
        description.deviceId = deviceId;
        return description;
    }

    std::shared_ptr<ApiClient> makeClient()
    {
        return std::make_shared<ApiClient>(device, tunnel, countries, sharedHosts, sharedTexts);
    }

    // The texts of the client's failures.
    std::shared_ptr<EnglishTexts> sharedTexts = std::make_shared<EnglishTexts>();
    EnglishTexts &texts = *sharedTexts;
    DeviceIdentity device;
    FakeTunnel tunnel;
    FakeCountries countries;
    std::shared_ptr<HostState> sharedHosts = std::make_shared<HostState>();
    HostState &hosts = *sharedHosts;
};

} // namespace vx::test
