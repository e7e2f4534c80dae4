#include "support/test_main.h"

#include "support/view_root.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>

// Loads every QML file of the client offscreen; any warning or error fails.
class TestQmlLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsWithoutWarnings_data();
    void loadsWithoutWarnings();
};

namespace {
QStringList &captured()
{
    static QStringList list;
    return list;
}

void captureHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        captured() << msg;
}
} // namespace

void TestQmlLoad::loadsWithoutWarnings_data()
{
    QTest::addColumn<QString>("url");
    QDirIterator it(QStringLiteral(":/Velmorix"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        QTest::newRow(qPrintable(path)) << (QStringLiteral("qrc") + path);
        ++count;
    }
    QVERIFY2(count > 0, "no QML files found in the resources");
}

void TestQmlLoad::loadsWithoutWarnings()
{
    QFETCH(QString, url);
    captured().clear();
    const auto previous = qInstallMessageHandler(captureHandler);
    {
        vx::test::ViewRoot root;
        QQmlEngine engine;
        root.prepare(engine);
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                captured() << e.toString();
        });
        QQmlComponent component(&engine, QUrl(url));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            captured() << component.errorString();
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    QVERIFY2(captured().isEmpty(), qPrintable(captured().join(QLatin1Char('\n'))));
}

VX_TEST_MAIN(TestQmlLoad)
#include "tst_qml_load.moc"
