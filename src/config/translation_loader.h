#pragma once

#include <QString>

#include <exception>

#include <qcoro/qcorotask.h>

#include "core/time_text.h"

namespace vx {

class ConfigEndpoints;
class HostState;
class LocaleModel;
class Session;

// Loads the backend's translation tables into the locale model, once per
// language until they are due again.
class TranslationLoader
{
public:
    // The clock stamps the fetch times.
    TranslationLoader(LocaleModel &locale, ConfigEndpoints &endpoints, const HostState &hosts, Session &session,
                      ClockSource clock);

    // Loads the server table of lang (default: the current language) when due.
    // A failure is handled here; the model is ready afterwards either way.
    QCoro::Task<> loadTranslations(QString lang = {});

    // A failed load goes to the session, which alone decides whether it ends the
    // session (the device was signed out elsewhere); nothing else is reported.
    void handleLoadError(std::exception_ptr error);

private:
    LocaleModel &m_locale;
    ConfigEndpoints &m_endpoints;
    const HostState &m_hosts;
    Session &m_session;
    ClockSource m_clock;
    // A language asked for while another server table was being fetched.
    QString m_pendingLang;
};

} // namespace vx
