// Needle pages: HTML around encrypted host lists.
#include "harness.h"

#include "api/needle_page.h"

using namespace vx;

// Extracts the hosts from the input page and checks each one, then runs the page's text through
// the escape replacement without judging the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = fuzz::textOf(data, size);
    for (const QString &host : extractNeedleHosts(page)) {
        if (host.isEmpty() || host.contains(QLatin1Char('|')))
            fuzz::fail(QStringLiteral("a needle host is empty or holds the separator"));
    }
    (void)replaceUnicodeEscapes(htmlToText(page));
    return 0;
}
