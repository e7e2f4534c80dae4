#pragma once

#include <memory>

namespace vx {

class AccessModel;
class AnalyticsService;
class ConfigConsumers;
class ConfigEndpoints;
class ConfigLoader;
class LanguageSwitch;
class NodeService;
class PagePresence;
class Session;
class StoreModel;
class TranslationLoader;
class UserModel;

// Connects the hooks that modules leave for each other to the real services
// and builds the configuration services. Called once right after the services
// are registered; calling it again rebuilds the configuration services on the
// services registered then.
void installServiceHooks();

// The configuration and translation services of the running client, built by
// installServiceHooks.
struct ConfigServices
{
    // Kept alive for the language switch while a later registration replaces it.
    std::shared_ptr<AnalyticsService> analytics;
    std::unique_ptr<ConfigEndpoints> endpoints;
    std::unique_ptr<PagePresence> screen;
    std::unique_ptr<Session> session;
    std::unique_ptr<ConfigConsumers> consumers;
    std::unique_ptr<TranslationLoader> translations;
    std::unique_ptr<ConfigLoader> config;
    std::unique_ptr<LanguageSwitch> language;

    ConfigServices();
    ~ConfigServices();
};

ConfigServices &configServices();

// The domain models, built once from the registered lower services at first use and kept for
// the life of the process, with the collaborators the shell gives them.
class DomainModels
{
public:
    virtual ~DomainModels() = default;
    virtual UserModel &user() = 0;
    virtual NodeService &nodes() = 0;
    virtual StoreModel &store() = 0;
    virtual AccessModel &access() = 0;
};
DomainModels &domainModels();

} // namespace vx
