/*
 * Gathers device, launch and host lines for administrators, masks what may be secret, and starts
 * probes, needle tests and backend changes. The role gates it all: m_shown follows the user's
 * record, and the actions ask again through allowed(). Host lists are kept as a snapshot that
 * readHosts() replaces, and rebuildHosts() adds a timed re-read while a probe runs. Probes, needle
 * tests and the version request are detached coroutines that hold a QPointer to the panel and test
 * it after their wait, because the page may close meanwhile.
 */
#include "screens/about/diagnostics_panel_state.h"

#include "api/signing.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/log_masking.h"
#include "core/theme_flavor.h"
#include "core/translation.h"
#include "screens/about/about_ports.h"
#include "screens/about/backend_switch.h"
#include "ui/dialog_host.h"
#include "ui/snack_bar_host.h"


using namespace std::chrono_literals;

namespace vx {

namespace {

constexpr auto kNeedleResultDialogView = "qrc:/Velmorix/screens/about/NeedleResultDialog.qml";
// How often the host lists are read again while a probe runs.
constexpr std::chrono::milliseconds kProbeRefreshPeriod = 3s;

QString arrowLine(const QString &key, const QString &value)
{
    return key + QStringLiteral(" ==> ") + value;
}

// What the panel shows of a text that may carry a secret (a needle page's share token, a
// launch link's token): the secret masked.
QString shownText(const QString &text)
{
    return maskSecretsInText(text);
}

QString translatedOr(const Translator &texts, const char *key, const QString &fallback, const QVariantMap &params = {})
{
    TrOptions options;
    options.defaultText = fallback;
    options.params = params;
    return texts.translate(QString::fromLatin1(key), options);
}

} // namespace

// The role and the chosen host are read through m_ports inside the initializer list, so m_ports
// has to be declared before the members that use it. The initial host and app word are snapshots
// taken at construction.
DiagnosticsPanelState::DiagnosticsPanelState(Ports ports, BackendSwitch &backend, DialogHost &dialogs,
                                             const Translator &texts, QObject *parent)
    : QObject(parent), m_ports(std::move(ports)), m_backend(backend), m_dialogs(dialogs), m_texts(texts),
      m_shown(m_ports.sources.isAdminUser()), m_initialHost(m_ports.sources.chosenHost()), m_initialApp(appWord())
{
    connect(&backend, &BackendSwitch::runningChanged, this, &DiagnosticsPanelState::busyChanged);
    // Passing this as the context ends the callbacks with the panel.
    m_ports.sources.onUserChanged(this, [this] { recheckRole(); });
    if (m_shown)
        onShown();
}

void DiagnosticsPanelState::onShown()
{
    // The tunnel is asked once, and only once an administrator looks.
    if (!m_versionAsked) {
        // Set before the request starts, so hiding and showing the panel again does not ask twice,
        // even when the first answer failed.
        m_versionAsked = true;
        startDetached(fetchTunnelVersion());
    }
    rebuildHosts();
}

QCoro::Task<> DiagnosticsPanelState::fetchTunnelVersion()
{
    QPointer<DiagnosticsPanelState> self(this);
    TunnelVersionSource &tunnel = m_ports.tunnel;
    QVariant value;
    try {
        value = co_await tunnel.fetchTunnelVersion();
    } catch (...) {
        // Not known: the line keeps "N/A".
    }
    // The pointer is tested before any member is touched, as the panel may have been destroyed
    // during the wait. A value that is not a string, including the empty one left by an exception,
    // changes nothing.
    if (!self || value.typeId() != QMetaType::QString)
        co_return;
    m_tunnelVersion = value.toString();
    Q_EMIT infoChanged();
}

QStringList DiagnosticsPanelState::infoLines() const
{
    if (!m_shown)
        return {};
    const DeviceDescription device = m_ports.sources.device();
    const QString core = m_tunnelVersion.value_or(QStringLiteral("N/A"));
    const QString guid = device.systemGuid + QStringLiteral(" / ") + md5Hex(device.systemGuid);
    // Each entry holds the translation key, the name of its parameter, the value and the label of
    // the fallback text. With no version known, the first gives the parameter core = "N/A" and the
    // fallback "Core ==> N/A".
    const QList<std::tuple<const char *, const char *, QString, const char *>> lines{
        {trKey("app_core"), "core", core, "Core"},
        {trKey("app_bundle_id"), "bundleID", bundleId(), "Bundle ID"},
        {trKey("app_build_number"), "buildNumber", buildNumber(), "Build Number"},
        {trKey("app_default_app"), "app", defaultApp(), "Default App"},
        {trKey("app_app"), "app", appWord(), "App"},
        {trKey("app_channel"), "channel", channel(), "Channel"},
        {trKey("app_source"), "source", clipboardSource(), "Source"},
        {trKey("app_device"), "device", device.deviceId, "Device"},
        {trKey("app_device_uuid"), "device", guid, "Native Device UUID / md5"},
    };
    QStringList out;
    for (const auto &[key, param, value, label] : lines)
        out << translatedOr(m_texts, key, arrowLine(QString::fromLatin1(label), value),
                            {{QString::fromLatin1(param), value}});
    return out;
}

QStringList DiagnosticsPanelState::launchLines() const
{
    if (!m_shown)
        return {};
    QStringList out;
    // The key decides how much is hidden: a secret key masks its whole value, while other values
    // lose only the secrets found within their text.
    for (const auto &[key, value] : m_ports.launch.launchParameters())
        out << arrowLine(shownText(key), isSecretKey(key) ? QString::fromLatin1(secretMask) : shownText(value));
    if (out.isEmpty())
        out << translatedOr(m_texts, "clipboard_data_empty", QStringLiteral("-- No Data --"));
    return out;
}

QStringList DiagnosticsPanelState::deviceInfoLines() const
{
    if (!m_shown)
        return {};
    const QVariantMap data = m_ports.sources.device().deviceInfoData;
    QStringList out;
    // A QVariantMap iterates in key order, so the lines keep the same order at each read. Values
    // are masked by the same rule as the launch lines.
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        out << arrowLine(it.key(), isSecretKey(it.key()) ? QString::fromLatin1(secretMask)
                                                         : shownText(it.value().toString()));
    if (out.isEmpty())
        out << m_texts.translate(QStringLiteral("clipboard_data_empty"));
    return out;
}

QString DiagnosticsPanelState::defaultApp() const
{
    return QString::fromLatin1(kPirnWord);
}

QString DiagnosticsPanelState::hostHint() const
{
    // The first candidate serves as the hint, and no candidates give an empty one.
    const QStringList candidates = m_ports.hosts.candidateHosts();
    return candidates.isEmpty() ? QString() : candidates.first();
}

QStringList DiagnosticsPanelState::needlePages() const
{
    return m_shown ? m_ports.sources.needlePages() : QStringList{};
}

bool DiagnosticsPanelState::anyProbeRunning() const
{
    for (const HostProbeLine &line : m_ports.hosts.probeLines())
        if (line.status == 0)
            return true;
    return false;
}

QVariantList DiagnosticsPanelState::readProbeResults() const
{
    QVariantList out;
    for (const HostProbeLine &line : m_ports.hosts.probeLines()) {
        // The raw host stays in "text" for the actions, while "label" is the masked form for
        // display. A finished probe of 120 ms reads "120ms"; a running one has no duration yet.
        out << QVariantMap{
            {QStringLiteral("text"), line.host},
            {QStringLiteral("label"), shownText(line.host)},
            {QStringLiteral("started"), line.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("duration"),
             line.status == 0 ? QString() : QString::number(line.durationMs) + QStringLiteral("ms")},
            {QStringLiteral("status"), line.status},
        };
    }
    return out;
}

QVariantList DiagnosticsPanelState::readSections() const
{
    const auto rows = [](const QStringList &texts) {
        QVariantList out;
        for (const QString &text : texts)
            out << QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("label"), shownText(text)}};
        return out;
    };
    // Sections all carry the same five keys, filled or empty, so a view can read them alike. The
    // heading is a translation key, not yet a translated text.
    const auto section = [&rows](const char *heading, const QStringList &texts, bool needles) {
        return QVariantMap{{QStringLiteral("heading"), QString::fromLatin1(heading)},
                           {QStringLiteral("note"), QString()},
                           {QStringLiteral("channel"), QString()},
                           {QStringLiteral("needles"), needles},
                           {QStringLiteral("rows"), rows(texts)}};
    };
    QVariantList out;
    out << section(trKey("domain_list"), m_ports.hosts.candidateHosts(), false);
    out << section(trKey("needle_list"), m_ports.sources.needlePages(), true);
    const QList<QPair<QString, QStringList>> channels = m_ports.hosts.channelHubHosts();
    // The channel lists get a head section without rows, then one section per channel with an
    // empty heading and the channel's name. Two channels thus give seven sections in all: the four
    // fixed ones, the head and two groups. No channels leave the head out too.
    if (!channels.isEmpty()) {
        QVariantMap head = section(trKey("domain_list_channel_default"), {}, false);
        head.insert(QStringLiteral("note"), translatedOr(m_texts, "app_channel",
                                                         arrowLine(QStringLiteral("Channel"), channel()),
                                                         {{QStringLiteral("channel"), channel()}}));
        out << head;
        for (const auto &[name, hosts] : channels) {
            QVariantMap group = section("", hosts, false);
            group.insert(QStringLiteral("channel"), name);
            out << group;
        }
    }
    out << section(trKey("domain_list_default"), m_ports.hosts.builtInHubHosts(), false);
    out << section(trKey("needle_list_default"), m_ports.hosts.builtInNeedlePages(), true);
    return out;
}

// Views are told only of what changed: a list read again as it was keeps its rows, and with
// them the keyboard focus and the scroll position.
void DiagnosticsPanelState::readHosts()
{
    // These stay empty while the panel is hidden, so a lost role clears the lists that were on
    // show and signals it.
    QVariantList results;
    QStringList busy;
    QVariantList sections;
    if (m_shown) {
        results = readProbeResults();
        for (const HostProbeLine &line : m_ports.hosts.probeLines())
            if (line.status == 0)
                busy << line.host;
        // Needle pages under test share one busy list with the hosts being probed.
        busy += m_testingPages;
        sections = readSections();
    }
    if (results != m_probeResults || busy != m_busyTexts) {
        m_probeResults = results;
        m_busyTexts = busy;
        Q_EMIT probesChanged();
    }
    if (sections != m_sections) {
        m_sections = sections;
        Q_EMIT hostsChanged();
    }
}

void DiagnosticsPanelState::rebuildHosts()
{
    readHosts();
    // m_refreshing keeps this to one loop at a time, however many probes start while it runs.
    if (m_shown && !m_refreshing && anyProbeRunning()) {
        m_refreshing = true;
        startDetached(refreshWhileProbing());
    }
}

QCoro::Task<> DiagnosticsPanelState::refreshWhileProbing()
{
    QPointer<DiagnosticsPanelState> self(this);
    Clock &clock = m_ports.clock;
    for (;;) {
        co_await clock.sleep(kProbeRefreshPeriod);
        // The panel may have gone during the sleep; the clock was taken as a reference beforehand,
        // so the wait itself needs no member.
        if (!self)
            co_return;
        // Probes started anywhere (the start-up's discovery, a re-check) show here as well.
        const bool running = m_shown && anyProbeRunning();
        // Cleared before readHosts() sends its signals: a probe started by one of their receivers
        // can then begin a new loop, which it could not if the flag of this ending loop were still
        // set.
        if (!running)
            m_refreshing = false;
        // Read once more even when nothing runs any longer, so the final durations and states
        // reach the view before the loop ends.
        readHosts();
        if (!running)
            co_return;
    }
}

bool DiagnosticsPanelState::switching() const
{
    return m_backend.running();
}

void DiagnosticsPanelState::recheckRole()
{
    const bool admin = m_ports.sources.isAdminUser();
    if (admin == m_shown)
        return;
    // The new role is stored before the signals go out, so a receiver that reads the lines back
    // already gets them for that role.
    m_shown = admin;
    Q_EMIT shownChanged();
    Q_EMIT infoChanged();
    if (m_shown)
        onShown();
    else
        readHosts();
}

bool DiagnosticsPanelState::allowed()
{
    // Asking has an effect: a role lost since the last check hides the panel in the same call that
    // refuses the action.
    recheckRole();
    return m_shown;
}

void DiagnosticsPanelState::changeBackend(const QString &host, const QString &app)
{
    if (!allowed() || m_backend.running())
        return;
    // The lambda captures nothing on purpose: its parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement. The
    // work uses only the backend, so it does not need the panel to stay alive.
    startDetached([](BackendSwitch &backend, QString host, QString app) -> QCoro::Task<> {
        co_await backend.change(std::move(host), std::move(app));
    }(m_backend, host, app));
}

void DiagnosticsPanelState::probeHost(const QString &host)
{
    if (!allowed() || host.trimmed().isEmpty())
        return;
    startDetached(runProbe(host));
}

QCoro::Task<> DiagnosticsPanelState::runProbe(QString host)
{
    QPointer<DiagnosticsPanelState> self(this);
    DiagnosticsHosts &hosts = m_ports.hosts;
    // A QCoro task starts running when it is called, up to its first suspension. Keeping it and
    // awaiting it later leaves room to redraw the lists while the probe is under way.
    QCoro::Task<QVariantMap> probe = hosts.probeHost(host);
    // The probe's record is in place now: its rows turn to spinners at once.
    rebuildHosts();
    const QVariantMap answer = co_await std::move(probe);
    // With the panel closed or the role gone, the answer is dropped without a popup; the probe
    // itself was not cancelled.
    if (!self || !m_shown)
        co_return;
    rebuildHosts();
    // A missing "error" turns into an empty map and then an invalid message, so success and a
    // failure without a text both end here quietly.
    const QVariant message = answer.value(QStringLiteral("error")).toMap().value(QStringLiteral("message"));
    if (message.typeId() != QMetaType::QString)
        co_return;
    DialogRequest request = buildErrorPopup(shownText(host));
    request.options.insert(QStringLiteral("leadingMessage"), shownText(message.toString()));
    m_dialogs.open(std::move(request));
}

void DiagnosticsPanelState::copyText(const QString &text)
{
    if (!allowed() || text.isEmpty())
        return;
    // The clipboard gets the full text, whereas the message on screen shows it masked.
    m_ports.clipboard(text);
    TrOptions options;
    options.params = {{QStringLiteral("text"), QStringLiteral(" ") + shownText(text)}};
    m_ports.snackBar.show(m_texts.translate(QStringLiteral("clipboard_copied"), options));
}

void DiagnosticsPanelState::testNeedleField(const QString &text)
{
    if (!allowed() || m_needleTesting)
        return;
    // The field allows one test at a time and has its own flag; tests started from rows are
    // tracked by page in m_testingPages, so the two do not block each other.
    m_needleTesting = true;
    Q_EMIT busyChanged();
    startDetached(runNeedleTest(text.trimmed(), false));
}

void DiagnosticsPanelState::testNeedlePage(const QString &page)
{
    // Different pages may be tested side by side, but a page already under test is not started
    // again.
    if (!allowed() || page.isEmpty() || m_testingPages.contains(page))
        return;
    // Listed before readHosts() runs, as that is where the page enters the busy texts.
    m_testingPages << page;
    Q_EMIT busyChanged();
    readHosts();
    startDetached(runNeedleTest(page, true));
}

void DiagnosticsPanelState::endNeedleTest(const QString &page, bool fromRow)
{
    // Undoes exactly what the matching start did, so fromRow has to be the same at both ends.
    if (fromRow) {
        m_testingPages.removeAll(page);
        readHosts();
    } else {
        m_needleTesting = false;
    }
    Q_EMIT busyChanged();
}

QCoro::Task<> DiagnosticsPanelState::runNeedleTest(QString page, bool fromRow)
{
    // Only the field can bring an empty page here, since a row's is turned down before the start.
    // No fetch is made, and the busy state ends before the popup opens.
    if (page.isEmpty()) {
        endNeedleTest(page, fromRow);
        DialogRequest request = buildErrorPopup(
            translatedOr(m_texts, "needle_url_invalid_title", QStringLiteral("Needle Test Failed")));
        request.options.insert(QStringLiteral("leadingMessage"),
                               translatedOr(m_texts, "needle_url_invalid_msg", QStringLiteral("Url is required")));
        m_dialogs.open(std::move(request));
        co_return;
    }
    QPointer<DiagnosticsPanelState> self(this);
    const QStringList hosts = co_await m_ports.sources.fetchNeedleHosts(page);
    // The page may have closed, or the role gone, while the page was fetched.
    if (!self)
        co_return;
    // The busy state ends before the role is asked, so a role lost during the fetch cannot leave
    // the test marked as running. An empty host list still opens the dialog, with no rows.
    endNeedleTest(page, fromRow);
    if (!allowed())
        co_return;
    // Shown as plain text: the hosts come from a page anyone may have written.
    QVariantList rows;
    for (const QString &host : hosts)
        rows << QVariantMap{{QStringLiteral("text"), host}, {QStringLiteral("label"), shownText(host)}};
    DialogRequest request;
    request.view = QString::fromLatin1(kNeedleResultDialogView);
    request.options = {
        {QStringLiteral("title"), shownText(page)},
        {QStringLiteral("hosts"), rows},
        {QStringLiteral("panel"), QVariant::fromValue<QObject *>(this)},
    };
    m_dialogs.open(std::move(request));
}

} // namespace vx
