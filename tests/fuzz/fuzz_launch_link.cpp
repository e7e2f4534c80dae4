// Launch parameters from the clipboard and links handed to the program from outside.
#include "harness.h"

#include "desktop/incoming_link.h"
#include "core/launch_params.h"
#include "core/remote_config.h"

#include <QUrl>

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);

    // The clipboard path of the launch parameters.
    QString query = decodeUriComponent(text).value_or(text);
    if (!query.isEmpty())
        query = cutQueryPrefix(query);
    launchParams().clear();
    storeLaunchParams(query);
    for (auto it = launchParams().cbegin(); it != launchParams().cend(); ++it) {
        if (it.key().isEmpty() || it.key().contains(QLatin1Char('=')) || it.key() != stripWhitespace(it.key()))
            fuzz::fail(QStringLiteral("a launch parameter name is empty or unstripped"));
    }
    applyLaunchSource();

    // An incoming link, at start-up and later.
    const QUrl link(text);
    const RemoteConfig config;
    for (const bool startup : {true, false}) {
        const LinkTarget target = readIncomingLink(link, startup, config);
        if (!target.location.isEmpty() && !target.location.startsWith(QLatin1Char('/')))
            fuzz::fail(QStringLiteral("a link leads outside the program's own locations"));
        for (const LinkTarget::Push &push : target.pushes) {
            if (push.word.isEmpty())
                fuzz::fail(QStringLiteral("a link pushes an empty word"));
        }
    }
    return 0;
}
