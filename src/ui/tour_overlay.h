#pragma once

#include "content/tour_feed.h"
#include "core/translation.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class DialogHost;

// The view of the guided-tour overlay.
inline constexpr auto kTourOverlayView = "qrc:/Velmorix/ui/TourOverlay.qml";
// The value the overlay's dialog closes with when the last picture's button was pressed.
inline constexpr auto kTourFinished = "finished";

// Where the app shows a page tour: the page stack, adverts over it and the way to the next page.
class TourStage
{
public:
    virtual ~TourStage() = default;
    virtual bool pageOnScreen() const = 0;
    // Whether the page of that name is the page on top.
    virtual bool isPageOnTop(const QString &page) const = 0;
    // Interstitial adverts open now.
    virtual int openInterstitialCount() const = 0;
    // Makes the page's location the whole navigation stack.
    virtual void goToPage(const QString &page) = 0;
};

// Kept tour pictures.
class TourPictures
{
public:
    virtual ~TourPictures() = default;
    // The kept file of the address; empty when it is not kept (yet).
    virtual QUrl localUrl(const QUrl &url) const = 0;
    // Fetches it; true when it is kept afterwards.
    virtual QCoro::Task<bool> fetch(QUrl url) = 0;
};

// A placement over the window: "top", "bottom", "left", "right" as numbers, each absent when
// unset, and with align "align" (-1 start, 0 centre, 1 end).
// value: the configured map; defaults when it is no map or an empty one. bottomEdge: the edge
// set to 0 when neither top nor bottom is given ("top" otherwise).
QVariantMap parseTourPosition(const QVariant &value, const QVariantMap &defaults, bool bottomEdge = false,
                              bool withAlign = false);
// "right" 1, "center" 0, anything else -1; without a text, "right" when the placement has a
// right edge and no left one, or a left one greater than the right.
int tourSkipAlign(const QString &align, const QVariantMap &spec);
// An ARGB colour given as a number or as decimal or "0x" hexadecimal text; none otherwise.
std::optional<QColor> parseTourColor(const QVariant &value);

// One shown page tour: its pictures as steps, the step on screen and the buttons' labels.
class TourOverlayState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int count READ count CONSTANT)
    // The step on screen: "source" (the kept picture, "" until it is kept), "fit", "color",
    // "content", "close" and "controls" (placements).
    Q_PROPERTY(QVariantMap step READ step NOTIFY changed)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY changed)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    Q_PROPERTY(QString previousLabel READ previousLabel CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QColor shadowColor READ shadowColor CONSTANT)
    Q_PROPERTY(qreal shadowOpacity READ shadowOpacity CONSTANT)

public:
    // map: a merged page tour's map. nextStepPage: empty when the tour leads nowhere.
    TourOverlayState(const QVariantMap &map, QString nextStepPage, const Translator &texts, QObject *parent = nullptr);

    int index() const { return m_index; }
    int count() const { return int(m_steps.size()); }
    QVariantMap step() const;
    QVariantMap stepAt(int index) const;
    bool hasPrevious() const { return m_index > 0; }
    QString nextLabel() const;
    QString previousLabel() const;
    QString closeLabel() const;
    QColor shadowColor() const { return m_shadowColor; }
    qreal shadowOpacity() const { return m_shadowOpacity; }

    // The dialog showing the tour; it is closed when the tour ends.
    void attach(DialogHost *dialogs, int handle);
    // Fills in the pictures as they are kept.
    void loadPictures(TourPictures &pictures);

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void skip();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadPicture(TourPictures &pictures, int index, QUrl url);

    QVariantList m_steps;
    QStringList m_medias;
    QStringList m_sources;  // the kept files, "" until kept
    int m_index = 0;
    QString m_nextStepPage;
    QString m_nextStepLabel;
    const Translator &m_texts;
    QColor m_shadowColor;
    qreal m_shadowOpacity = 0.8;
    QPointer<DialogHost> m_dialogs;
    int m_handle = 0;
};

// Where pages ask for their guided tours.
class TourRequests
{
public:
    virtual ~TourRequests() = default;
    // Shows the page's pending tours over it once they are known; returns at once.
    virtual void requestPageTour(const QString &page) = 0;
};

// Shows a page's pending tours over the page as one picture sequence; finishing or skipping it
// marks its tours seen. One tour at a time, none while an interstitial advert is open, and only
// over the page on top.
class PageTourPresenter : public QObject, public TourRequests
{
    Q_OBJECT

public:
    PageTourPresenter(TourFeed &feed, DialogHost &dialogs, TourStage &stage, TourPictures &pictures,
                      const Translator &texts, QObject *parent = nullptr);

    // Never throws; waits for the first feed.
    QCoro::Task<> showPageTour(QString page);
    // The same, not waited for.
    void requestPageTour(const QString &page) override;
    bool tourShowing() const { return m_showing; }
    bool pageHasPendingTour(const QString &page);
    // The overlay's state while a tour is shown.
    TourOverlayState *shownTour() const { return m_shown; }
    // Ends the shown tour once its page is no longer the page on top: a tour leaves with its
    // page (call it when the top page changes).
    void topPageChanged();

private:
    QCoro::Task<> runTour(QString page);

    TourFeed &m_feed;
    DialogHost &m_dialogs;
    TourStage &m_stage;
    TourPictures &m_pictures;
    const Translator &m_texts;
    bool m_showing = false;
    QPointer<TourOverlayState> m_shown;
    QString m_shownPage;
};

} // namespace vx
