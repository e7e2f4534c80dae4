/*
 * Supplies the home page's notice bar and runs its configured popup. The notice is computed from
 * the config and the stored hidden flag whenever it is asked for, and a change in either emits
 * noticeChanged. The popup's state sits in a shared object, so showHomePopup() can finish its
 * bookkeeping even if this object is destroyed while the dialog is open.
 */
#include "screens/home/home_notices.h"

#include "core/async.h"
#include "core/latin1.h"

namespace vx {

HomeNotices::HomeNotices(Ports ports, QObject *parent)
    : QObject(parent), m_p(ports)
{
    m_p.config.onApplied(this, [this] { Q_EMIT noticeChanged(); });
    m_p.records.onNoticeHiddenChanged(this, [this] { Q_EMIT noticeChanged(); });
}

HomeNotices::~HomeNotices() = default;

// A missing setting and an empty one read alike, so callers only test for an empty text.
QString HomeNotices::configText(const char *key) const
{
    return m_p.config.configValue(latin1(key)).value_or(QString());
}

QString HomeNotices::noticeText() const
{
    return configText(kConfigHomeNoticeBar);
}

bool HomeNotices::popupOpen() const
{
    // The own flag stays set until the closed text has been saved, a little longer than the dialog
    // itself is open, so no second popup slips in between.
    return m_popup->open || m_p.dialogs.homePopupOpen();
}

bool HomeNotices::noticeShown() const
{
    return !noticeText().isEmpty() && !m_p.records.noticeHidden();
}

void HomeNotices::setNotShowAgain(bool value)
{
    if (value == m_popup->notShowAgain)
        return;
    m_popup->notShowAgain = value;
    Q_EMIT popupChanged();
}

void HomeNotices::openNoticeLink()
{
    const QString link = configText(kConfigHomeNoticeBarLink);
    if (link.isEmpty())
        return;
    m_p.links.openLinkOrRoute(link, latin1(kEventHomeNoticeBar));
}

void HomeNotices::dispose()
{
    m_disposed = true;
}

void HomeNotices::startHomePopup(std::optional<bool> alreadyShown)
{
    startDetached(showHomePopup(alreadyShown));
}

QCoro::Task<> HomeNotices::showHomePopup(std::optional<bool> alreadyShownArgument)
{
    // The ports outlive the page; the counters live as long as a popup needs them.
    const QPointer<HomeNotices> self(this);
    const std::shared_ptr<Popup> popup = m_popup;
    Ports p = m_p;
    const auto changed = [self] {
        if (self)
            Q_EMIT self->popupChanged();
    };
    const QString text = configText(kConfigHomePopup);
    if (text.isEmpty()) {
        // A text that comes back later counts as new.
        QCoro::Task<> forget = p.records.setClosedPopupText(QString());
        co_await std::move(forget);
        co_return;
    }
    if (popupOpen() || m_disposed)
        co_return;

    // With a limit of 3, a count of 2 still shows the popup and a count of 3 does not, unless the
    // caller passes its own verdict.
    const bool alreadyShown = alreadyShownArgument.value_or(p.records.popupCount() >= p.config.popupDisplayLimit());
    if (alreadyShown) {
        QCoro::Task<QString> reading = p.records.closedPopupText();
        const QString closed = co_await std::move(reading);
        // The text the user closed last stays away; a different one starts over with a cleared box
        // and a count of 0.
        if (!self || closed == text)
            co_return;
        popup->notShowAgain = false;
        p.records.setPopupCount(0);
        changed();
        // A limit of 0 makes even a count of 0 look already shown, so the flow comes through here
        // and must stop after the reset.
        if (p.config.popupDisplayLimit() <= 0)
            co_return;
    }

    const QString link = self->configText(kConfigHomePopupLink);
    bool linkOpens = false;
    if (!link.isEmpty()) {
        QCoro::Task<bool> check = p.links.canOpenLink(link);
        linkOpens = co_await std::move(check);
    }
    // Everything is checked again because the page may have gone, or another popup opened, while
    // the link was being tested.
    if (!self || self->m_disposed || self->popupOpen())
        co_return;

    popup->open = true;
    changed();
    std::function<void(bool)> onNotShowAgain = [popup, changed](bool value) {
        popup->notShowAgain = value;
        changed();
    };
    // Tasks are made before they are awaited: no temporary lives across the suspension.
    QCoro::Task<bool> dialog = p.dialogs.showHomePopup(text, linkOpens, popup->notShowAgain, std::move(onNotShowAgain));
    const bool pressed = co_await std::move(dialog);

    // From here on only locals are used, since the page may have been destroyed while the dialog
    // was open.
    QCoro::Task<> keep = p.records.setClosedPopupText(text);
    co_await std::move(keep);
    popup->open = false;
    // A ticked box jumps straight to the limit, so the next call counts as already shown;
    // otherwise one showing is added, for example 1 becomes 2.
    p.records.setPopupCount(popup->notShowAgain ? p.config.popupDisplayLimit() : p.records.popupCount() + 1);
    changed();
    if (linkOpens && pressed)
        p.links.openLink(link, latin1(kEventHomePopup));
}

} // namespace vx
