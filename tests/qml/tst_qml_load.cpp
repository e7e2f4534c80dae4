#include "support/test_main.h"
#include "support/warning_capture.h"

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
    vx::test::capturedWarnings().clear();
    const auto previous = qInstallMessageHandler(vx::test::captureWarnings);
    {
        vx::test::ViewRoot root;
        QQmlEngine engine;
        root.prepare(engine);
        QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                vx::test::capturedWarnings() << e.toString();
        });
        QQmlComponent component(&engine, QUrl(url));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            vx::test::capturedWarnings() << component.errorString();
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    QVERIFY2(vx::test::capturedWarnings().isEmpty(), qPrintable(vx::test::capturedWarnings().join(QLatin1Char('\n'))));
}

VX_TEST_MAIN(TestQmlLoad)
#include "tst_qml_load.moc"
