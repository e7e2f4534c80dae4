/*
 * Fetches the server's translations for a language and merges them into the locale model, with one
 * fetch at a time under a shared in-flight flag. A language asked for meanwhile waits in
 * m_pendingLang, and the running call loads it after its own. Failures go to the session.
 */
#include "config/translation_loader.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "config/config_endpoints.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/session.h"

#include <utility>

namespace vx {

TranslationLoader::TranslationLoader(LocaleModel &locale, ConfigEndpoints &endpoints, const HostState &hosts,
                                     Session &session, ClockSource clock)
    : m_locale(locale)
    , m_endpoints(endpoints)
    , m_hosts(hosts)
    , m_session(session)
    , m_clock(std::move(clock))
{
}

QCoro::Task<> TranslationLoader::loadTranslations(QString lang)
{
    if (lang.isEmpty())
        lang = m_locale.language();
    const QString flag = QString::fromLatin1(kTranslationPath);
    RefetchOptions refetch;
    refetch.lang = lang;
    if (m_hosts.freshness().isInFlight(flag)) {
        // The fetch in flight loads this language's table once it ends.
        m_pendingLang = lang;
    } else if (m_hosts.freshness().needsRefetch(flag, m_clock(), refetch) && m_hosts.freshness().beginInFlight(flag)) {
        std::exception_ptr failure;
        {
            // The flag must drop when this block ends, before the pending language is loaded;
            // otherwise the nested call would find a fetch in flight and merely queue itself
            // again.
            ScopeExit endFlight([this, &flag] { m_hosts.freshness().endInFlight(flag); });
            try {
                const QVariantMap server = co_await m_endpoints.fetchTranslations(lang);
                MarkFetchedOptions mark;
                mark.lang = lang;
                m_hosts.freshness().markFetched(m_hosts, flag, m_clock(), mark);
                LocaleModel::Table table;
                for (auto it = server.begin(); it != server.end(); ++it)
                    table.insert(it.key(), it.value().toString());
                m_locale.mergeServerTable(lang, table);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure)
            handleLoadError(failure);
        else
            m_locale.notifyListeners();
        // The last request wins: with "de" in flight, asking for "fr" and then "it" loads just
        // "it". The member is emptied first so that the nested call does not find the same request
        // again.
        const QString pending = std::exchange(m_pendingLang, QString());
        if (!pending.isEmpty() && pending != lang)
            co_await loadTranslations(pending);
    }
    m_locale.markReady();
}

void TranslationLoader::handleLoadError(std::exception_ptr error)
{
    m_session.endsSession(error);
}

} // namespace vx
