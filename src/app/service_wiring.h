#pragma once

#include <memory>

namespace vx {

class AnalyticsService;
class ConfigConsumers;
class ConfigEndpoints;
class ConfigLoader;
class LanguageSwitch;
class PageOnScreen;
class Session;
class TranslationLoader;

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
    std::unique_ptr<PageOnScreen> screen;
    std::unique_ptr<Session> session;
    std::unique_ptr<ConfigConsumers> consumers;
    std::unique_ptr<TranslationLoader> translations;
    std::unique_ptr<ConfigLoader> config;
    std::unique_ptr<LanguageSwitch> language;

    ConfigServices();
    ~ConfigServices();
};

ConfigServices &configServices();

} // namespace vx
