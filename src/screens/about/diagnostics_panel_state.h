#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace vx {

class BackendSwitch;
class DiagnosticsSources;
class DialogHost;
class Translator;

// The about page's panel for administrators: the build's and the machine's identity, the form
// that points the client at another backend, and the needle test. Every action asks for the
// role again; nothing here shows a token.
class DiagnosticsPanelState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made with the about page's state")

    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QStringList infoLines READ infoLines NOTIFY shownChanged)
    Q_PROPERTY(QStringList deviceInfoLines READ deviceInfoLines NOTIFY shownChanged)
    // The backend form's initial texts and the app field's hint.
    Q_PROPERTY(QString initialHost READ initialHost CONSTANT)
    Q_PROPERTY(QString initialApp READ initialApp CONSTANT)
    Q_PROPERTY(QString defaultApp READ defaultApp CONSTANT)
    Q_PROPERTY(QStringList needlePages READ needlePages NOTIFY shownChanged)
    // A backend change runs (until its reload has ended).
    Q_PROPERTY(bool switching READ switching NOTIFY busyChanged)
    // The form's needle test runs.
    Q_PROPERTY(bool needleTesting READ needleTesting NOTIFY busyChanged)
    // Needle pages whose test was started from their row and has not ended.
    Q_PROPERTY(QStringList testingPages READ testingPages NOTIFY busyChanged)

public:
    DiagnosticsPanelState(DiagnosticsSources &sources, BackendSwitch &backend, DialogHost &dialogs,
                          const Translator &texts, QObject *parent = nullptr);

    bool shown() const { return m_shown; }
    QStringList infoLines() const;
    QStringList deviceInfoLines() const;
    QString initialHost() const { return m_initialHost; }
    QString initialApp() const { return m_initialApp; }
    QString defaultApp() const;
    QStringList needlePages() const;
    bool switching() const;
    bool needleTesting() const { return m_needleTesting; }
    QStringList testingPages() const { return m_testingPages; }

    // Asks for the role again; the panel hides or shows with it.
    Q_INVOKABLE void recheckRole();
    // The backend form: host "" finds one anew, app "" is the default word.
    Q_INVOKABLE void changeBackend(const QString &host, const QString &app);
    // The needle form's test, of the typed page.
    Q_INVOKABLE void testNeedleField(const QString &text);
    // The test of one listed needle page.
    Q_INVOKABLE void testNeedlePage(const QString &page);

Q_SIGNALS:
    void shownChanged();
    void busyChanged();

private:
    bool allowed();
    QCoro::Task<> runNeedleTest(QString page, bool fromRow);
    void endNeedleTest(const QString &page, bool fromRow);

    DiagnosticsSources &m_sources;
    BackendSwitch &m_backend;
    DialogHost &m_dialogs;
    const Translator &m_texts;
    bool m_shown = false;
    QString m_initialHost;
    QString m_initialApp;
    bool m_needleTesting = false;
    QStringList m_testingPages;
};

} // namespace vx
