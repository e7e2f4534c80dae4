#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace vx::test {

// Points every well-known directory of the process at a fresh temporary folder,
// so a test never reads or writes the real user's data.
class IsolatedHome
{
public:
    IsolatedHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace vx::test

// Like QTEST_MAIN, with an isolated home folder and the offscreen platform.
#define VX_TEST_MAIN(TestObject)                                                  \
    int main(int argc, char *argv[])                                              \
    {                                                                             \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                       \
            qputenv("QT_QPA_PLATFORM", "offscreen");                              \
        vx::test::IsolatedHome home;                                              \
        QApplication app(argc, argv);                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                  \
        TestObject tc;                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                \
        return QTest::qExec(&tc, argc, argv);                                     \
    }
