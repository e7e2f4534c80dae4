#include "config/translation_loader.h"

#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "config/config_endpoints.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/page_on_screen.h"
#include "core/session.h"

#include <utility>

namespace vx {

namespace {

// An "error" answer reads as its full text, so no transport, time-out or
// server failure matches a sign-out reason.
QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.text();
    } catch (const MessageError &e) {
        return e.message().value_or(QString());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace

TranslationLoader::TranslationLoader(LocaleModel &locale, ConfigEndpoints &endpoints, const PageOnScreen &screen,
                                     Session &session)
    : m_locale(locale)
    , m_endpoints(endpoints)
    , m_screen(screen)
    , m_session(session)
{
}

QCoro::Task<> TranslationLoader::loadTranslations(QString lang)
{
    if (lang.isEmpty())
        lang = m_locale.language();
    const QString flag = QString::fromLatin1(kTranslationPath);
    RefetchOptions refetch;
    refetch.lang = lang;
    if (isInFlight(flag)) {
        // The fetch in flight loads this language's table once it ends.
        m_pendingLang = lang;
    } else if (needsRefetch(flag, refetch) && beginInFlight(flag)) {
        std::exception_ptr failure;
        {
            ScopeExit endFlight([&flag] { endInFlight(flag); });
            try {
                const QVariantMap server = co_await m_endpoints.fetchTranslations(lang);
                MarkFetchedOptions mark;
                mark.lang = lang;
                markFetched(flag, mark);
                LocaleModel::Table table;
                for (auto it = server.begin(); it != server.end(); ++it)
                    table.insert(it.key(), it.value().toString());
                m_locale.mergeServerTable(lang, table);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure)
            co_await handleLoadError(failure);
        else
            m_locale.notifyListeners();
        const QString pending = std::exchange(m_pendingLang, QString());
        if (!pending.isEmpty() && pending != lang)
            co_await loadTranslations(pending);
    }
    m_locale.markReady();
}

QCoro::Task<> TranslationLoader::handleLoadError(std::exception_ptr error)
{
    const QString message = messageOf(error);
    if (message != QLatin1String("invalid token") && message != QLatin1String("invalid user"))
        co_return;
    if (!m_screen.pageOnScreen() || !m_session.isAccountValid())
        co_return;
    co_await m_session.signOutDeviceLoggedOut();
}

} // namespace vx
