// The text of remote HTML (feed titles, categories, plain-mode links) and the rewriting of its
// references.
#include "harness.h"

#include "content/web_content.h"

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = fuzz::textOf(data, size);
    const QString text = htmlTextContent(html);
    // Tags only go and a reference is never shorter than what it names.
    if (text.size() > html.size())
        fuzz::fail(QStringLiteral("the text is longer than the HTML"));

    const WebContentBases bases{QStringLiteral("https://api.test"), QStringLiteral("https://www.test/{{lang}}/"),
                                QStringLiteral("zh_hans")};
    (void)webContentUrl(html, bases, {});
    (void)webContentUrl(html, bases, {true, false});
    (void)isHtmlText(html, QString::fromLatin1(kDefaultHtmlCheckPattern));
    return 0;
}
