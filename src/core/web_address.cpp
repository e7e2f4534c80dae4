/*
 * Sorts addresses by scheme, host and path, without opening them.
 */
#include "core/web_address.h"

#include <QUrl>

namespace vx {

bool isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isOutsideLink(const QUrl &url)
{
    // A mailto address has no host, so isWebAddress would refuse it; the recipient is its path.
    if (url.isValid() && url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return !url.path().isEmpty();
    return isWebAddress(url);
}

} // namespace vx
