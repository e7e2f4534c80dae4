#pragma once

#include "core/translation.h"
#include "screens/shared/points_ports.h"
#include "ui/page_state.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vx {

// Rows of the points history shown on one page of the table.
inline constexpr int kPointsHistoryPageSize = 20;

// The points history page: the user's movements as rows of date, activity and points, a page of
// them at a time. Opened signed out, it offers signing in in its place.
class PointsHistoryPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The rows of the current page: maps with "date", "activity" and "points" as shown.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)

public:
    struct Ports
    {
        PointsAccount &account;
        PointsLedger &ledger;
        PointsNotices &notices;
        const Translator &texts;
    };

    using Takes = PagePortsIn<Ports, PointsAccount &, PointsLedger &, PointsNotices &, const Translator &>;
    explicit PointsHistoryPageState(Ports ports, QObject *parent = nullptr);

    bool loading() const { return m_p.ledger.historyLoading(); }
    QVariantList rows() const;
    int pageIndex() const { return m_page; }
    // At least 1, also for an empty history.
    int pageCount() const;
    // One movement as shown: its date as "yyyy/MM/dd", the activity's text with its item, its
    // points; the text of "not_applicable" for what it lacks.
    QVariantMap rowOf(const QVariantMap &entry) const;

    Q_INVOKABLE void nextPage();
    Q_INVOKABLE void previousPage();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    void onUserChanged();

    Ports m_p;
    bool m_reload = false;
    bool m_signedIn = false;
    int m_page = 0;
};

} // namespace vx
