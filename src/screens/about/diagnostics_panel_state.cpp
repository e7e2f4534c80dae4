#include "screens/about/diagnostics_panel_state.h"

#include "api/signing.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/theme_flavor.h"
#include "core/translation.h"
#include "screens/about/about_ports.h"
#include "screens/about/backend_switch.h"
#include "ui/dialog_host.h"
#include "ui/material_icons.h"

#include <QColor>

namespace vx {

namespace {

// The green of the needle result's header (0xAARRGGBB).
constexpr unsigned kNeedleResultColor = 0xFF4CAF50;

QString arrowLine(const QString &key, const QString &value)
{
    return key + QStringLiteral(" ==> ") + value;
}

} // namespace

DiagnosticsPanelState::DiagnosticsPanelState(DiagnosticsSources &sources, BackendSwitch &backend,
                                             DialogHost &dialogs, const Translator &texts, QObject *parent)
    : QObject(parent), m_sources(sources), m_backend(backend), m_dialogs(dialogs), m_texts(texts),
      m_shown(sources.isAdminUser()), m_initialHost(sources.chosenHost()), m_initialApp(appWord())
{
    connect(&backend, &BackendSwitch::runningChanged, this, &DiagnosticsPanelState::busyChanged);
    sources.onUserChanged(this, [this] { recheckRole(); });
}

QStringList DiagnosticsPanelState::infoLines() const
{
    if (!m_shown)
        return {};
    const DeviceDescription device = m_sources.device();
    const QList<std::pair<const char *, QVariantMap>> lines{
        {"app_bundle_id", {{QStringLiteral("bundleID"), bundleId()}}},
        {"app_build_number", {{QStringLiteral("buildNumber"), buildNumber()}}},
        {"app_default_app", {{QStringLiteral("app"), defaultApp()}}},
        {"app_app", {{QStringLiteral("app"), appWord()}}},
        {"app_channel", {{QStringLiteral("channel"), channel()}}},
        {"app_source", {{QStringLiteral("source"), clipboardSource()}}},
        {"app_device", {{QStringLiteral("device"), device.deviceId}}},
        {"app_device_uuid",
         {{QStringLiteral("device"), device.systemGuid + QStringLiteral(" / ") + md5Hex(device.systemGuid)}}},
    };
    QStringList out;
    for (const auto &[key, params] : lines) {
        TrOptions options;
        options.params = params;
        out << m_texts.translate(QString::fromLatin1(key), options);
    }
    return out;
}

QStringList DiagnosticsPanelState::deviceInfoLines() const
{
    if (!m_shown)
        return {};
    const QVariantMap data = m_sources.device().deviceInfoData;
    QStringList out;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        out << arrowLine(it.key(), it.value().toString());
    if (out.isEmpty())
        out << m_texts.translate(QStringLiteral("clipboard_data_empty"));
    return out;
}

QString DiagnosticsPanelState::defaultApp() const
{
    return QString::fromLatin1(kPirnWord);
}

QStringList DiagnosticsPanelState::needlePages() const
{
    return m_shown ? m_sources.needlePages() : QStringList{};
}

bool DiagnosticsPanelState::switching() const
{
    return m_backend.running();
}

void DiagnosticsPanelState::recheckRole()
{
    const bool admin = m_sources.isAdminUser();
    if (admin == m_shown)
        return;
    m_shown = admin;
    Q_EMIT shownChanged();
}

bool DiagnosticsPanelState::allowed()
{
    recheckRole();
    return m_shown;
}

void DiagnosticsPanelState::changeBackend(const QString &host, const QString &app)
{
    if (!allowed() || m_backend.running())
        return;
    startDetached([](BackendSwitch &backend, QString host, QString app) -> QCoro::Task<> {
        co_await backend.change(std::move(host), std::move(app));
    }(m_backend, host, app));
}

void DiagnosticsPanelState::testNeedleField(const QString &text)
{
    if (!allowed() || m_needleTesting)
        return;
    m_needleTesting = true;
    Q_EMIT busyChanged();
    startDetached(runNeedleTest(text.trimmed(), false));
}

void DiagnosticsPanelState::testNeedlePage(const QString &page)
{
    if (!allowed() || page.isEmpty() || m_testingPages.contains(page))
        return;
    m_testingPages << page;
    Q_EMIT busyChanged();
    startDetached(runNeedleTest(page, true));
}

void DiagnosticsPanelState::endNeedleTest(const QString &page, bool fromRow)
{
    if (fromRow)
        m_testingPages.removeAll(page);
    else
        m_needleTesting = false;
    Q_EMIT busyChanged();
}

QCoro::Task<> DiagnosticsPanelState::runNeedleTest(QString page, bool fromRow)
{
    if (page.isEmpty()) {
        endNeedleTest(page, fromRow);
        DialogRequest request = buildErrorPopup(m_texts.translate(QStringLiteral("needle_url_invalid_title")));
        request.options.insert(QStringLiteral("leadingMessage"),
                               m_texts.translate(QStringLiteral("needle_url_invalid_msg")));
        m_dialogs.open(std::move(request));
        co_return;
    }
    QPointer<DiagnosticsPanelState> self(this);
    const QStringList hosts = co_await m_sources.fetchNeedleHosts(page);
    // The page may have closed, or the role gone, while the page was fetched.
    if (!self)
        co_return;
    endNeedleTest(page, fromRow);
    if (!allowed())
        co_return;
    // The lines take HTML, and the hosts come from a page anyone may have written.
    QStringList escaped;
    for (const QString &host : hosts)
        escaped << host.toHtmlEscaped();
    DialogRequest request;
    request.options = {
        {QStringLiteral("header"),
         QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                     {QStringLiteral("codePoint"), icon::kInfo},
                     {QStringLiteral("color"), QColor::fromRgba(kNeedleResultColor)},
                     {QStringLiteral("size"), 60}}},
        {QStringLiteral("title"), page},
        {QStringLiteral("lines"), escaped},
    };
    m_dialogs.open(std::move(request));
}

} // namespace vx
