/*
 * Drives the routing switch and its explaining popup, and sends the user on to the other settings
 * pages. A flip starts two independent coroutines: one hands the mode to the tunnel, the other
 * shows the popup and counts it. Both may finish after the page is destroyed, so past their first
 * wait they rely on ports and local copies, and touch the page only through a guarded pointer.
 */
#include "screens/settings/settings_page_state.h"

#include "core/async.h"
#include "screens/settings/settings_ports.h"
#include "ui/route_table.h"

#include <QPointer>

#include <memory>

namespace vx {

namespace {

// Switches, hands the mode to the tunnel and logs once the tunnel has it. The ports outlive
// every page, so this runs to its end after the page has gone.
QCoro::Task<> switchRoutingMode(RoutingModeControl &routing, SettingsEvents &events, bool global)
{
    routing.setGlobalMode(global);
    co_await routing.pushRoutingMode();
    events.logEvent(QString::fromLatin1(kEventGlobalModeChange), {{QStringLiteral("value"), global}});
}

} // namespace

QString countryDisplayName(const CountryChoiceControl &country, const CountryNameSource &names,
                           const Translator &texts)
{
    // A missing code and a code without a name in this language both end in the same fallback
    // text.
    const QString code = country.country();
    const QString name = code.isEmpty() ? QString() : names.nameOf(code, texts.language());
    return name.isEmpty() ? texts.translate(QStringLiteral("not_applicable")) : name;
}

SettingsPageState::SettingsPageState(Ports ports, QObject *parent) : PageState(parent), m_ports(ports) {}

void SettingsPageState::onStart()
{
    // Read once per start; from then on the page updates its own copy after each popup instead of
    // asking the counter again.
    m_popupCount = m_ports.routeModePopups.shownCount();
    const auto notify = [this] { Q_EMIT changed(); };
    trackConnection(m_ports.routing.onChanged(this, notify));
    trackConnection(m_ports.language.onChanged(this, notify));
    for (const QMetaObject::Connection &connection : m_ports.country.onChanged(this, notify))
        trackConnection(connection);
    Q_EMIT changed();
    m_ports.prompts.showPageTour(routeName(RouteId::Setting));
}

bool SettingsPageState::globalMode() const
{
    return m_ports.routing.globalMode();
}

QString SettingsPageState::languageName() const
{
    // The language code doubles as the translation key.
    return m_ports.texts.translate(m_ports.language.language());
}

QString SettingsPageState::countryName() const
{
    return countryDisplayName(m_ports.country, m_ports.countryNames, m_ports.texts);
}

void SettingsPageState::setRoutingMode(bool global)
{
    if (isDisposed())
        return;
    startDetached(switchRoutingMode(m_ports.routing, m_ports.events, global));
    // The mode has been handed on by now, so reaching the limit skips only the explanation.
    if (m_popupCount >= m_ports.routeModePopups.displayLimit())
        return;
    startDetached(explainRoutingMode());
}

QCoro::Task<> SettingsPageState::explainRoutingMode()
{
    // The box and the counter are the page's while it lives; the count is saved however the
    // popup closed, also after the page has gone.
    auto notShowAgain = std::make_shared<bool>(m_notShowAgain);
    // Becomes null when the page is destroyed. After the wait below, this and its members must not
    // be used directly, which is why the counter and the count are taken beforehand.
    QPointer<SettingsPageState> page(this);
    PopupCounter &counter = m_ports.routeModePopups;
    const int shown = m_popupCount;
    std::function<void(bool)> onNotShowAgain = [page, notShowAgain](bool value) {
        *notShowAgain = value;
        if (page)
            page->m_notShowAgain = value;
    };
    QCoro::Task<> popup = m_ports.prompts.explainRoutingMode(*notShowAgain, std::move(onNotShowAgain));
    co_await std::move(popup);
    // With a limit of 3 and 1 popup shown, an unticked box saves 2, and a ticked one saves 3,
    // which makes setRoutingMode skip the popup from then on.
    const int count = *notShowAgain ? counter.displayLimit() : shown + 1;
    counter.saveShownCount(count);
    // A page can still exist though already disposed; the count is saved either way, but only a
    // live page is updated.
    if (page && !page->isDisposed()) {
        page->m_popupCount = count;
        Q_EMIT page->changed();
    }
}

void SettingsPageState::openLanguages()
{
    m_ports.prompts.dispatchAction(routeName(RouteId::Languages));
}

void SettingsPageState::openCountry()
{
    m_ports.prompts.dispatchAction(routeName(RouteId::Country));
}

void SettingsPageState::openDevices()
{
    m_ports.prompts.dispatchAction(routeName(RouteId::Unbind));
}

} // namespace vx
