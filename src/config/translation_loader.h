#pragma once

#include <QString>

#include <exception>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigEndpoints;
class LocaleModel;
class PageOnScreen;
class Session;

// Loads the backend's translation tables into the locale model, once per
// language until they are due again.
class TranslationLoader
{
public:
    TranslationLoader(LocaleModel &locale, ConfigEndpoints &endpoints, const PageOnScreen &screen,
                      Session &session);

    // Loads the server table of lang (default: the current language) when due.
    // A failure is handled here; the model is ready afterwards either way.
    QCoro::Task<> loadTranslations(QString lang = {});

    // An "invalid token" or "invalid user" answer while a page is on screen and
    // the account looks valid: the device was signed out elsewhere.
    QCoro::Task<> handleLoadError(std::exception_ptr error);

private:
    LocaleModel &m_locale;
    ConfigEndpoints &m_endpoints;
    const PageOnScreen &m_screen;
    Session &m_session;
    // A language asked for while another server table was being fetched.
    QString m_pendingLang;
};

} // namespace vx
