// Prepares the client's profile for a local run: the saved host list the start page reads and,
// for a returning user, the stored privacy consent. Writes through the client's own stores into
// the folders the environment names (XDG_CONFIG_HOME, XDG_DATA_HOME), so the same environment
// must be given to the client afterwards.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include "api/host_selection.h"
#include "api/host_state.h"
#include "app/app_main.h"
#include "screens/startup/startup_completion.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

namespace {

QCoro::Task<int> seedProfile(QStringList hosts, bool privacyAgreed)
{
    vx::HostState state;
    state.setSavedHosts(hosts);
    // The default app word's store: the one a fresh profile starts with.
    vx::SecureStore secure(&vx::createPlatformSecureStorage);
    if (!co_await vx::writeSavedHostList(state, secure))
        co_return 3;
    if (privacyAgreed) {
        vx::PreferenceStore store(vx::openPlatformPreferences());
        if (!store.hasPlatformStore())
            co_return 4;
        co_await store.set(vx::pref::privacyPolicyAgreed, true);
    }
    co_return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    vx::nameApplication();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prepares a client profile for a local run."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("An API host for the saved host list (repeatable)."),
                                        QStringLiteral("url"));
    const QCommandLineOption consentOption(QStringLiteral("privacy-agreed"),
                                           QStringLiteral("Store the privacy consent, as a returning user has it."));
    parser.addOptions({hostOption, consentOption});
    parser.process(app);

    QTextStream err(stderr);
    const QStringList hosts = parser.values(hostOption);
    if (hosts.isEmpty()) {
        err << "give at least one --host" << Qt::endl;
        return 2;
    }
    for (const QString &host : hosts) {
        const QUrl url(host);
        if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            err << "not an http(s) host: " << host << Qt::endl;
            return 2;
        }
    }
    const int status = QCoro::waitFor(seedProfile(hosts, parser.isSet(consentOption)));
    if (status == 3)
        err << "the saved host list could not be written" << Qt::endl;
    else if (status == 4)
        err << "the preferences could not be opened" << Qt::endl;
    return status;
}
