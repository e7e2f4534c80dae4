#pragma once

#include "screens/web/web_ports.h"

#include <QPointer>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// Runs a page's work and then its follow-up, unless the page has gone meanwhile.
template<class Page>
QCoro::Task<> thenOnPage(QPointer<Page> page, QCoro::Task<> work, std::function<void(Page &)> done)
{
    co_await std::move(work);
    if (page && !page->isDisposed())
        done(*page);
}

// Whether the configured link could be opened (false without one), handed to the page.
template<class Page>
QCoro::Task<> checkLinkForPage(QPointer<Page> page, ContentLinks &links, QString link,
                               std::function<void(Page &, bool)> done)
{
    const bool can = link.isEmpty() ? false : co_await links.canOpenLink(std::move(link));
    if (page && !page->isDisposed())
        done(*page, can);
}

} // namespace vx
