#pragma once

class QUrl;

namespace vx {

// An http or https address with a host.
bool isWebAddress(const QUrl &url);
// An address the user may open outside the client: a web address, or mailto with a recipient.
bool isOutsideLink(const QUrl &url);

} // namespace vx
