#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class BackendSwitch;
class Clock;
class DiagnosticsHosts;
class DiagnosticsSources;
class DialogHost;
class LaunchParameterSource;
class SnackBarHost;
class Translator;
class TunnelVersionSource;

// The about page's panel for administrators: the build's and the machine's identity, the
// launch parameters, the form that points the client at another backend, the API hosts and
// needle pages with a copy and a probe on each, and the needle test. Every action asks for the
// role again; nothing here shows a token.
class DiagnosticsPanelState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the about page's state")

    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QStringList infoLines READ infoLines NOTIFY infoChanged)
    // One line per launch parameter, or the single "no data" line.
    Q_PROPERTY(QStringList launchLines READ launchLines NOTIFY shownChanged)
    Q_PROPERTY(QStringList deviceInfoLines READ deviceInfoLines NOTIFY shownChanged)
    // The backend form's initial texts and the app field's hint.
    Q_PROPERTY(QString initialHost READ initialHost CONSTANT)
    Q_PROPERTY(QString initialApp READ initialApp CONSTANT)
    Q_PROPERTY(QString defaultApp READ defaultApp CONSTANT)
    Q_PROPERTY(QString hostHint READ hostHint NOTIFY shownChanged)
    Q_PROPERTY(QStringList needlePages READ needlePages NOTIFY shownChanged)
    // Every probe of the run: {"text", "label", "started", "duration", "status"} each.
    Q_PROPERTY(QVariantList probeResults READ probeResults NOTIFY probesChanged)
    // The hosts and needle pages whose probe or test runs: their rows wait.
    Q_PROPERTY(QStringList busyTexts READ busyTexts NOTIFY probesChanged)
    // The host lists: {"heading", "note", "channel", "needles", "rows"} each; a row is
    // {"text", "label"}, label being the text as shown.
    Q_PROPERTY(QVariantList hostSections READ hostSections NOTIFY hostsChanged)
    // A backend change runs (until its reload has ended).
    Q_PROPERTY(bool switching READ switching NOTIFY busyChanged)
    // The form's needle test runs.
    Q_PROPERTY(bool needleTesting READ needleTesting NOTIFY busyChanged)
    // Needle pages whose test was started from their row and has not ended.
    Q_PROPERTY(QStringList testingPages READ testingPages NOTIFY busyChanged)

public:
    using ClipboardWriter = std::function<void(const QString &text)>;

    // What the panel reads and acts through; all outlive it.
    struct Ports
    {
        DiagnosticsSources &sources;
        DiagnosticsHosts &hosts;
        TunnelVersionSource &tunnel;
        LaunchParameterSource &launch;
        ClipboardWriter clipboard;
        SnackBarHost &snackBar;
        // Paces the refresh of the host lists while probes run.
        Clock &clock;
    };

    DiagnosticsPanelState(Ports ports, BackendSwitch &backend, DialogHost &dialogs, const Translator &texts,
                          QObject *parent = nullptr);

    bool shown() const { return m_shown; }
    QStringList infoLines() const;
    QStringList launchLines() const;
    QStringList deviceInfoLines() const;
    QString initialHost() const { return m_initialHost; }
    QString initialApp() const { return m_initialApp; }
    QString defaultApp() const;
    QString hostHint() const;
    QStringList needlePages() const;
    // As last read: the lists are read again when a probe starts or ends, when the role
    // changes and every third second while a probe runs.
    QVariantList probeResults() const { return m_probeResults; }
    QStringList busyTexts() const { return m_busyTexts; }
    QVariantList hostSections() const { return m_sections; }
    bool switching() const;
    bool needleTesting() const { return m_needleTesting; }
    QStringList testingPages() const { return m_testingPages; }
    // Whether the host lists are being refreshed while probes run.
    bool refreshing() const { return m_refreshing; }

    // Asks for the role again; the panel hides or shows with it.
    Q_INVOKABLE void recheckRole();
    // The backend form: host "" finds one anew, app "" is the default word.
    Q_INVOKABLE void changeBackend(const QString &host, const QString &app);
    // The needle form's test, of the typed page.
    Q_INVOKABLE void testNeedleField(const QString &text);
    // The test of one listed needle page.
    Q_INVOKABLE void testNeedlePage(const QString &page);
    // Probes one listed host; the chosen host stays as it is.
    Q_INVOKABLE void probeHost(const QString &host);
    // Puts a listed text on the clipboard and says so.
    Q_INVOKABLE void copyText(const QString &text);

Q_SIGNALS:
    void shownChanged();
    void infoChanged();
    void busyChanged();
    void probesChanged();
    void hostsChanged();

private:
    bool allowed();
    void onShown();
    void rebuildHosts();
    void readHosts();
    bool anyProbeRunning() const;
    QVariantList readProbeResults() const;
    QVariantList readSections() const;
    QCoro::Task<> fetchTunnelVersion();
    QCoro::Task<> refreshWhileProbing();
    QCoro::Task<> runProbe(QString host);
    QCoro::Task<> runNeedleTest(QString page, bool fromRow);
    void endNeedleTest(const QString &page, bool fromRow);

    Ports m_ports;
    BackendSwitch &m_backend;
    DialogHost &m_dialogs;
    const Translator &m_texts;
    bool m_shown = false;
    QString m_initialHost;
    QString m_initialApp;
    bool m_needleTesting = false;
    QStringList m_testingPages;
    bool m_versionAsked = false;
    std::optional<QString> m_tunnelVersion;
    bool m_refreshing = false;
    QVariantList m_probeResults;
    QStringList m_busyTexts;
    QVariantList m_sections;
};

} // namespace vx
