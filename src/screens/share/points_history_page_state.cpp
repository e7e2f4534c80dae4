/*
 * Loads the points history once the account is valid and cuts it into table pages. onStart()
 * subscribes to the account and the ledger, then calls onUserChanged() itself, so the first state
 * and later changes take the same path. The entries stay in the ledger; this class keeps only the
 * page index and the sign-in flags, and works out rows and page count at each read.
 */
#include "screens/share/points_history_page_state.h"

#include "core/latin1.h"
#include "core/async.h"
#include "store/points_model.h"

#include <QDateTime>
#include <QPointer>

namespace vx {

PointsHistoryPageState::PointsHistoryPageState(Ports ports, QObject *parent) : PageState(parent), m_p(ports) {}

void PointsHistoryPageState::onStart()
{
    trackConnection(m_p.account.onChanged(this, [this] { onUserChanged(); }));
    trackConnection(m_p.ledger.onHistoryChanged(this, [this] {
        // The history may have become shorter. On page index 2 of 45 entries, a new list of 15
        // gives one page and the index falls to 0. It cannot go below 0, as pageCount() is at
        // least 1.
        m_page = std::min(m_page, pageCount() - 1);
        Q_EMIT changed();
    }));
    onUserChanged();
}

void PointsHistoryPageState::onUserChanged()
{
    if (isDisposed())
        return;
    const bool signedIn = m_p.account.isAccountValid();
    // Only the step from signed out to signed in asks for a load. The wish is kept while the
    // ledger is busy and is met by a later call that finds it idle.
    m_reload = m_reload || (!m_signedIn && signedIn);
    m_signedIn = signedIn;
    if (signedIn) {
        if (m_reload && !m_p.ledger.historyLoading()) {
            startDetached(m_p.ledger.loadPointsHistory());
            m_reload = false;
        }
    } else {
        // After this frame, so the router has finished showing the page it replaces.
        QPointer<PointsHistoryPageState> self(this);
        // The queued call runs from the event loop after this method has returned. The page may be
        // disposed or gone by then, so both are checked again.
        QMetaObject::invokeMethod(
            this,
            [self, notices = &m_p.notices] {
                if (self && !self->isDisposed())
                    notices->promptAccountRequired(true);
            },
            Qt::QueuedConnection);
    }
    Q_EMIT changed();
}

int PointsHistoryPageState::pageCount() const
{
    const qsizetype entries = m_p.ledger.pointsHistory().size();
    // Division rounded up: 20 entries give 39 / 20 = 1 page and 21 give 40 / 20 = 2. With 0
    // entries the division gives 0, which is raised to 1.
    return std::max(1, int((entries + kPointsHistoryPageSize - 1) / kPointsHistoryPageSize));
}

QVariantMap PointsHistoryPageState::rowOf(const QVariantMap &entry) const
{
    const QString none = m_p.texts.translate(latin1(kActivityUnknown));
    const QDateTime date = entry.value(QStringLiteral("date")).toDateTime();
    const QString activityKey = entry.value(QStringLiteral("activity"), latin1(kActivityUnknown)).toString();
    const QString item = entry.value(QStringLiteral("activityItem")).toString();
    const QVariant points = entry.value(QStringLiteral("points"));
    // Zero points are a real value and show as "0"; only a missing or null entry gets the
    // replacement text.
    const QString pointsText = points.isValid() && !points.isNull() ? points.toString() : none;
    return {{QStringLiteral("date"), date.isValid() ? date.toString(QStringLiteral("yyyy/MM/dd")) : none},
            {QStringLiteral("activity"), m_p.texts.translate(activityKey, TrOptions{{}, {}, {{QStringLiteral("item"), item}}})},
            {QStringLiteral("points"), pointsText}};
}

QVariantList PointsHistoryPageState::rows() const
{
    const QVariantList entries = m_p.ledger.pointsHistory();
    QVariantList out;
    // With 45 entries, page index 2 starts at 40 and the loop stops at the list's end, giving 5
    // rows.
    const qsizetype first = qsizetype(m_page) * kPointsHistoryPageSize;
    for (qsizetype i = first; i < entries.size() && i < first + kPointsHistoryPageSize; ++i)
        out.append(rowOf(entries.at(i).toMap()));
    return out;
}

void PointsHistoryPageState::nextPage()
{
    // On the last page nothing changes and no signal is sent.
    if (m_page + 1 >= pageCount())
        return;
    ++m_page;
    Q_EMIT changed();
}

void PointsHistoryPageState::previousPage()
{
    if (m_page == 0)
        return;
    --m_page;
    Q_EMIT changed();
}

} // namespace vx
