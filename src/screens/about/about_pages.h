#pragma once

#include "screens/about/diagnostics_panel_state.h"

#include <QObject>
#include <QVariantMap>

namespace vx {

class AnalyticsService;
class BackendSwitch;
class ConfigValues;
class DialogHost;
class Translator;
class UpdateChecks;

// Makes the about page's state for its view.
class AboutPageMaker
{
public:
    virtual ~AboutPageMaker() = default;
    virtual QObject *aboutPage(const QVariantMap &args, QObject *owner) = 0;
};

// The about page over the update check, analytics and the configuration, with the
// administrators' panel over the diagnostics sources and the backend switch.
class AboutPages final : public AboutPageMaker
{
public:
    struct Panel
    {
        DiagnosticsPanelState::Ports ports;
        BackendSwitch &backend;
        DialogHost &dialogs;
    };

    AboutPages(UpdateChecks &updates, AnalyticsService &analytics, const ConfigValues &config, const Translator &texts,
               Panel panel)
        : m_updates(updates), m_analytics(analytics), m_config(config), m_texts(texts), m_panel(panel)
    {
    }

    QObject *aboutPage(const QVariantMap &args, QObject *owner) override;

private:
    UpdateChecks &m_updates;
    AnalyticsService &m_analytics;
    const ConfigValues &m_config;
    const Translator &m_texts;
    Panel m_panel;
};

} // namespace vx
