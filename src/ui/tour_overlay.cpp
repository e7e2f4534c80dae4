/*
 * Shows a page's picture tour in a dialog and leads on to the next page when it is finished.
 * PageTourPresenter waits for the feed, checks that the page is still on top, builds a
 * TourOverlayState from the feed's map and opens the dialog with it. The state turns the map into
 * one step for each picture, loads the pictures in the background and closes the dialog through
 * its handle. The value it closes with tells the presenter whether the user reached the end or
 * skipped.
 */
#include "ui/tour_overlay.h"

#include "core/async.h"
#include "ui/dialog_host.h"

#include <QJSEngine>

#include <algorithm>

namespace vx {

namespace {

constexpr quint32 kTourDefaultColor = 0xFF000000;
constexpr auto kTourEdges = {"top", "bottom", "left", "right"};

// Takes numbers and numeric text alike: 12 and " 12.5 " are read, while "12px", null and a missing
// value give no number, so the caller can tell these from zero.
std::optional<double> tourNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Picks the config for a picture. With two configs and the index list [1, 0], picture 5 uses the
// last index, 0, and so the first config. Without a list every picture uses the first config, and
// an index out of range is clamped to the nearest config.
QVariantMap tourConfigOf(const QVariantList &configs, const QVariantList &indexList, int picture)
{
    if (configs.isEmpty())
        return {};
    int k = 0;
    if (!indexList.isEmpty())
        k = indexList.at(std::min(picture, int(indexList.size()) - 1)).toInt();
    return configs.at(std::clamp(k, 0, int(configs.size()) - 1)).toMap();
}

QVariantMap buildTourStep(const QVariantMap &config)
{
    const QVariantMap allZero{{"top", 0}, {"bottom", 0}, {"left", 0}, {"right", 0}};
    QVariantMap step;
    step.insert(QStringLiteral("content"), parseTourPosition(config.value(QStringLiteral("contentPosition")), allZero));
    // With no position given, the default has a right edge and no left one, so the align comes out
    // as 1 and the button sits in the top right corner.
    step.insert(QStringLiteral("close"), parseTourPosition(config.value(QStringLiteral("skipPosition")),
                                                            {{"top", 0}, {"right", 0}}, false, true));
    step.insert(QStringLiteral("controls"),
                parseTourPosition(config.value(QStringLiteral("controllerPosition")), {{"bottom", 0}}, true));
    const QColor color = parseTourColor(config.value(QStringLiteral("backgroundColor")))
                             .value_or(QColor::fromRgba(kTourDefaultColor));
    step.insert(QStringLiteral("color"), color);
    const QString fit = config.value(QStringLiteral("fit")).toString();
    step.insert(QStringLiteral("fit"), fit.isEmpty() ? QStringLiteral("cover") : fit);
    // Left empty here because the picture is not loaded yet; stepAt() fills it in from m_sources.
    step.insert(QStringLiteral("source"), QString());
    return step;
}

} // namespace

// The given map replaces the defaults as a whole and is not merged with them: {left: 10} over four
// zero edges gives left 10 and top 0, with no right or bottom. Edges that are not numbers are
// dropped.
QVariantMap parseTourPosition(const QVariant &value, const QVariantMap &defaults, bool bottomEdge, bool withAlign)
{
    const QVariantMap given = value.toMap();
    const QVariantMap spec = value.typeId() == QMetaType::QVariantMap && !given.isEmpty() ? given : defaults;
    QVariantMap position;
    for (const char *edge : kTourEdges) {
        if (const auto number = tourNumber(spec.value(QLatin1String(edge))))
            position.insert(QLatin1String(edge), *number);
    }
    if (withAlign)
        position.insert(QStringLiteral("align"), tourSkipAlign(spec.value(QStringLiteral("align")).toString(), spec));
    // A position needs a vertical edge to be placed, so one is added at 0 if neither was readable.
    if (!position.contains(QStringLiteral("top")) && !position.contains(QStringLiteral("bottom")))
        position.insert(bottomEdge ? QStringLiteral("bottom") : QStringLiteral("top"), 0.0);
    return position;
}

// Returns 1 for right, 0 for center and -1 for left or an unknown word. Without a word the edges
// decide: left 30 with right 10 lies nearer the right and gives 1, left 10 with right 30 gives -1,
// and equal distances also give -1.
int tourSkipAlign(const QString &align, const QVariantMap &spec)
{
    QString word = align;
    if (word.isEmpty()) {
        const auto right = tourNumber(spec.value(QStringLiteral("right")));
        const auto left = tourNumber(spec.value(QStringLiteral("left")));
        if (spec.contains(QStringLiteral("right")) && (!spec.contains(QStringLiteral("left")) || (left && right && *left > *right)))
            word = QStringLiteral("right");
    }
    if (word == QLatin1String("right"))
        return 1;
    if (word == QLatin1String("center"))
        return 0;
    return -1;
}

// Reads a colour as alpha, red, green, blue, from a number or from text in decimal or with a 0x
// prefix. "0xFF0000FF" and 4278190335 are both opaque blue; without the top byte the colour is
// fully transparent.
std::optional<QColor> parseTourColor(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
        || value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong) {
        const double number = value.toDouble();
        // The range is tested before the cast, since converting a double that does not fit into
        // quint32 is undefined.
        if (number < 0 || number > 4294967295.0)
            return std::nullopt;
        return QColor::fromRgba(quint32(number));
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qulonglong number = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toULongLong(&ok, 16)
                                                                                        : text.toULongLong(&ok, 10);
    if (!ok || number > 0xFFFFFFFFULL)
        return std::nullopt;
    return QColor::fromRgba(quint32(number));
}

// Builds m_steps and m_sources to the same length as m_medias, so one index serves all three.
TourOverlayState::TourOverlayState(const QVariantMap &map, QString nextStepPage, const Translator &texts, QObject *parent)
    : QObject(parent), m_nextStepPage(std::move(nextStepPage)), m_texts(texts)
{
    const QVariantList configs = map.value(QStringLiteral("configs")).toList();
    const QVariantList indexList = map.value(QStringLiteral("configIndexList")).toList();
    m_medias = map.value(QStringLiteral("medias")).toStringList();
    for (int i = 0; i < m_medias.size(); ++i)
        m_steps.append(buildTourStep(tourConfigOf(configs, indexList, i)));
    m_sources = QStringList(m_medias.size(), QString());
    m_nextStepLabel = map.value(QStringLiteral("field_next_step_label")).toString();

    // The shade around the overlay is taken from the first config for the whole tour, even if
    // later pictures use other configs.
    const QVariantMap first = configs.isEmpty() ? QVariantMap() : configs.first().toMap();
    m_shadowColor = parseTourColor(first.value(QStringLiteral("backgroundColor"))).value_or(QColor::fromRgba(kTourDefaultColor));
    m_shadowOpacity = tourNumber(first.value(QStringLiteral("backgroundOpacity"))).value_or(0.8);
    m_shadowOpacity = std::clamp(m_shadowOpacity, 0.0, 1.0);
}

// Merges the loaded source into a copy of the step; an index out of range gives an empty map.
QVariantMap TourOverlayState::stepAt(int index) const
{
    if (index < 0 || index >= m_steps.size())
        return {};
    QVariantMap step = m_steps.at(index).toMap();
    step.insert(QStringLiteral("source"), m_sources.at(index));
    return step;
}

QVariantMap TourOverlayState::step() const
{
    return stepAt(m_index);
}

// With three pictures, indexes 0 and 1 say "next". The last says "close" if no page follows,
// otherwise the feed's own label or, if that is empty, "next" again.
QString TourOverlayState::nextLabel() const
{
    if (m_index < count() - 1)
        return m_texts.translate(QStringLiteral("tours_next"));
    if (m_nextStepPage.isEmpty())
        return m_texts.translate(QStringLiteral("tours_close"));
    return m_nextStepLabel.isEmpty() ? m_texts.translate(QStringLiteral("tours_next")) : m_nextStepLabel;
}

QString TourOverlayState::previousLabel() const
{
    return m_texts.translate(QStringLiteral("tours_prev"));
}

QString TourOverlayState::closeLabel() const
{
    return m_texts.translate(QStringLiteral("tours_skip"));
}

// Comes after the constructor because the dialog request already carries this object, and the
// handle exists only once the dialog is open.
void TourOverlayState::attach(DialogHost *dialogs, int handle)
{
    m_dialogs = dialogs;
    m_handle = handle;
}

// All downloads start without waiting for each other and may end in any order; each writes only
// its own index.
void TourOverlayState::loadPictures(TourPictures &pictures)
{
    for (int i = 0; i < m_medias.size(); ++i)
        startDetached(loadPicture(pictures, i, QUrl(m_medias.at(i))));
}

QCoro::Task<> TourOverlayState::loadPicture(TourPictures &pictures, int index, QUrl url)
{
    // The tour may be closed and this object deleted during the fetch, so it is checked before any
    // member is touched again.
    QPointer<TourOverlayState> self(this);
    QUrl local = pictures.localUrl(url);
    if (local.isEmpty()) {
        // A picture that cannot be fetched leaves its place empty.
        if (!co_await pictures.fetch(url) || !self)
            co_return;
        local = pictures.localUrl(url);
    }
    if (local.isEmpty() || index >= m_sources.size())
        co_return;
    m_sources[index] = local.toString();
    // Only the picture on screen needs a signal; the others are read when the index reaches them.
    if (index == m_index)
        Q_EMIT changed();
}

void TourOverlayState::next()
{
    if (m_index < count() - 1) {
        ++m_index;
        Q_EMIT changed();
        return;
    }
    // On the last picture the dialog closes with the value that runTour() compares to decide
    // whether to go on to the next page.
    if (m_dialogs && m_dialogs->isOpen(m_handle))
        m_dialogs->close(m_handle, QString::fromLatin1(kTourFinished));
}

void TourOverlayState::previous()
{
    if (m_index == 0)
        return;
    --m_index;
    Q_EMIT changed();
}

// Closes without a value, which runTour() takes as not finished: the tour still counts as seen,
// but no page follows.
void TourOverlayState::skip()
{
    if (m_dialogs && m_dialogs->isOpen(m_handle))
        m_dialogs->close(m_handle);
}

PageTourPresenter::PageTourPresenter(TourFeed &feed, DialogHost &dialogs, TourStage &stage, TourPictures &pictures,
                                     const Translator &texts, QObject *parent)
    : QObject(parent), m_feed(feed), m_dialogs(dialogs), m_stage(stage), m_pictures(pictures), m_texts(texts)
{
}

void PageTourPresenter::requestPageTour(const QString &page)
{
    startDetached(showPageTour(page));
}

// Leaving the page ends its tour as a skip, so runTour() wakes up and cleans up in the usual way.
void PageTourPresenter::topPageChanged()
{
    if (m_shown && !m_stage.isPageOnTop(m_shownPage))
        m_shown->skip();
}

bool PageTourPresenter::pageHasPendingTour(const QString &page)
{
    return !m_feed.buildPageTour(page).map.value(QStringLiteral("medias")).toStringList().isEmpty();
}

QCoro::Task<> PageTourPresenter::showPageTour(QString page)
{
    QPointer<PageTourPresenter> self(this);
    if (!m_feed.toursReady()) {
        co_await m_feed.waitUntilReady();
        if (!self)
            co_return;
    }
    // Checked after the wait, since another tour or interstitial may have opened, or the user may
    // have moved to another page, in the meantime.
    if (m_showing || m_stage.openInterstitialCount() > 0)
        co_return;
    if (!m_stage.pageOnScreen() || !m_stage.isPageOnTop(page))
        co_return;
    // Set before runTour() starts, so a request that arrives while the dialog is open is refused
    // above.
    m_showing = true;
    try {
        co_await runTour(page);
    } catch (...) {
        // A tour that cannot be shown is not shown; the page goes on.
    }
    if (self)
        m_showing = false;
}

QCoro::Task<> PageTourPresenter::runTour(QString page)
{
    QPointer<PageTourPresenter> self(this);
    const PageTour merged = m_feed.buildPageTour(page);
    if (merged.map.value(QStringLiteral("medias")).toStringList().isEmpty())
        co_return;
    QString nextPage = merged.map.value(QStringLiteral("field_next_step_page")).toString();
    // The feed leads only to another page with tours, never to an action or a link.
    const bool tourPage = std::any_of(std::begin(kTourPages), std::end(kTourPages),
                                      [&nextPage](const char *name) { return nextPage == QLatin1String(name); });
    // A following page is dropped if it has no tours, is this page itself or has no pictures
    // pending; the last button then says "close".
    if (!tourPage || nextPage == page || !pageHasPendingTour(nextPage))
        nextPage.clear();

    auto *state = new TourOverlayState(merged.map, nextPage, m_texts, this);
    // Keeps the JavaScript collector from deleting the state; it is released by deleteLater()
    // below, or with the presenter as its parent.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    DialogRequest request;
    request.view = QString::fromLatin1(kTourOverlayView);
    request.barrierDismissible = false;
    request.options = {{QStringLiteral("tour"), QVariant::fromValue<QObject *>(state)}};
    const int handle = m_dialogs.open(std::move(request));
    state->attach(&m_dialogs, handle);
    // Started after the dialog is open, so the overlay appears at once and the pictures follow.
    state->loadPictures(m_pictures);
    m_shown = state;
    m_shownPage = page;

    const DialogHost::Result answer = co_await m_dialogs.result(handle);
    if (!self)
        co_return;
    const bool finished = answer && answer->toString() == QLatin1String(kTourFinished);
    state->deleteLater();
    // Runs for a skipped tour as well as a finished one, and before the move to the next page.
    co_await m_feed.markTourSeen(merged);
    if (!self)
        co_return;
    // Cleared before goToPage(), which may bring a tour request for the new page at once; with the
    // flag still set, showPageTour() would refuse it.
    m_showing = false;
    if (finished && !nextPage.isEmpty())
        m_stage.goToPage(nextPage);
}

} // namespace vx
