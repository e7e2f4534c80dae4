#pragma once

#include "ui/dialog_host.h"
#include "core/storage_keys.h"
#include "ui/page_frame_state.h"
#include "screens/shared/startup_work.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class AppRouter;
class HostState;
class PreferenceStore;
class SecureStore;

// Operation names of the re-check; its popups take their texts from them.
inline constexpr auto kHostGetOperation = "host_get";
inline constexpr auto kBrainResetOperation = "brain_reset";
// Preferences the brand reset forgets.

DialogRequest buildOperationFailedPopup(const Translator &texts, const QString &operation);
DialogRequest buildOperationSucceededPopup(const Translator &texts, const QString &operation);

// Moves the app word, with the hooks around it and the look that follows it; false when it is
// already the word or not a valid one.
bool switchAppWord(AppContext &context, const QString &word);
// The start-up's roles a host re-check plays again.
struct RecheckRoles
{
    HostSearch &hosts;
    StartupDialogs &dialogs;
    SessionRecord &session;
    SessionUpkeep &upkeep;
    BackendData &data;
    StartupTunnel &tunnel;
    AppContext &context;
    Clock &clock;

    static RecheckRoles of(const StartupWork &work)
    {
        return {work.hosts, work.dialogs, work.session, work.upkeep, work.data, work.tunnel, work.context, work.clock};
    }
};

// After the backend changed: translations, the user checked against the new host (signed out
// locally when that fails while a host is chosen), nodes and accesses; completes when all have.
QCoro::Task<> reloadSessionData(RecheckRoles work, const HostState &hosts);

// The user-visible host search: a busy dialog, the discovery, and after a host answered the
// reload of everything that depends on the backend. In reset mode the app also returns to the
// default brand. One runs at a time.
class HostRecheck final : public HostRecheckStarter
{
public:
    struct Options
    {
        bool silent = false;         // no dialogs
        bool hostCheckOnly = true;   // false: the brand reset
    };

    using Roles = RecheckRoles;

    // secure: the store of the app word; a brand reset moves it to the default word's account.
    HostRecheck(Roles work, HostState &hosts, DialogHost &dialogs, AppRouter &router,
                PreferenceStore &preferences, const Translator &texts, SecureStore &secure);

    bool running() const { return m_running; }
    // Returns at once when no page is shown, or when a re-check runs: one the user asks for
    // while a silent one runs makes that one show its busy dialog at once and report its end.
    QCoro::Task<> recheckHosts(Options options);
    QCoro::Task<> recheckHosts() { return recheckHosts(Options{}); }
    // The same, started and not waited for.
    void startRecheck(bool silent, bool hostCheckOnly) override;

private:
    struct Run;
    void openBusy(Run &run);
    void showToUser(Options asked);
    void finish();
    QCoro::Task<> reloadAfterHostRecheck(std::shared_ptr<Run> run);
    QCoro::Task<> onHostDiscoveryDone(std::shared_ptr<Run> run, QVariantList failures);
    void closeBusy(const Run &run);

    const Roles m_work;
    HostState &m_hosts;
    DialogHost &m_dialogs;
    AppRouter &m_router;
    PreferenceStore &m_preferences;
    const Translator &m_texts;
    SecureStore &m_secure;
    bool m_running = false;
    std::shared_ptr<Run> m_current;
    std::optional<Options> m_followUp;   // a brand reset asked for too late for the running search
};

} // namespace vx
