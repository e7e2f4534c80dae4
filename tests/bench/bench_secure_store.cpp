// Times the secure store on a file holding a node list of 2,000 nodes (some 650 KB): the first
// read, later reads, and writes of a small value beside it, both the time the calling thread is
// held and the time until the value is on disk. Prints medians. A measurement, not a test.
#include "support/bench_median.h"
#include "support/test_main.h"

#include "core/app_cipher.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "platform/secure_store.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <optional>

using namespace vx;

namespace {

// The samples are in nanoseconds: 2,500,000 gives 2.5.
double medianMs(const QList<qint64> &nanoseconds)
{
    return double(vx::test::medianOf(nanoseconds)) / 1e6;
}

// Every value follows from the index, so each run stores the same text. The 2,000 nodes spread
// evenly over 40 regions, and the key is the index in hex padded to 64 digits, so node 255 ends in
// "ff".
QString nodeList()
{
    QJsonArray nodes;
    for (int i = 0; i < 2000; ++i) {
        nodes.append(QJsonObject{{QStringLiteral("id"), i},
                                 {QStringLiteral("name"), QStringLiteral("Node %1 of the regular plan").arg(i)},
                                 {QStringLiteral("region"), QStringLiteral("region-%1").arg(i % 40)},
                                 {QStringLiteral("host"), QStringLiteral("node-%1.example.net").arg(i)},
                                 {QStringLiteral("port"), 443 + i % 7},
                                 {QStringLiteral("load"), (i * 37) % 100},
                                 {QStringLiteral("tags"), QJsonArray{QStringLiteral("regular"), QStringLiteral("fast")}},
                                 {QStringLiteral("key"), QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'))}});
    }
    return QString::fromUtf8(QJsonDocument(nodes).toJson(QJsonDocument::Compact));
}

// Filling out marks the end of the task, whatever its result, so a write that returns false also
// counts as ended. The task is moved into the coroutine's frame, but out is a plain pointer and
// must stay valid until then.
template<class T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORIX_SECURE_BACKEND", "file");
    vx::test::IsolatedHome home;
    QApplication app(argc, argv);
    // Set before the first store is created, so the stores of all rounds work under the same
    // setting as the one that wrote the list.
    BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting),
                                 QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
    QTextStream out(stdout);
    constexpr int rounds = 25;
    const QString nodes = nodeList();
    const QString nodesKey = QStringLiteral("nodes");
    const QString tokenKey = QStringLiteral("token");

    {
        // This store is gone before the rounds begin; they find the list through stores of their
        // own.
        SecureStore store(&createPlatformSecureStorage);
        if (!QCoro::waitFor(store.write(nodesKey, nodes))) {
            out << "could not write the node list" << Qt::endl;
            return 1;
        }
    }
    out << "node list: " << nodes.toUtf8().size() / 1024 << " KB" << Qt::endl;

    QList<qint64> firstReads, reads, heldWrites, wholeWrites, tenWrites;
    for (int round = 0; round < rounds; ++round) {
        // A new store each round, so the first read cannot be served from what an earlier store
        // kept in memory.
        SecureStore store(&createPlatformSecureStorage);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> first = QCoro::waitFor(store.read(nodesKey));
        firstReads << clock.nsecsElapsed();
        // An empty optional is unequal to any string, so a missing value fails here as well as a
        // changed one.
        if (first != nodes) {
            out << "the node list did not read back" << Qt::endl;
            return 1;
        }
        clock.restart();
        // The same store is asked again, which makes this the later read.
        QCoro::waitFor(store.read(nodesKey));
        reads << clock.nsecsElapsed();

        // The calling thread is held until the write first waits; the write ends once on disk.
        std::optional<bool> written;
        clock.restart();
        startDetached(into(store.write(tokenKey, QStringLiteral("token-%1").arg(round)), &written));
        heldWrites << clock.nsecsElapsed();
        if (!QTest::qWaitFor([&] { return written.has_value(); }, 30000)) {
            qCritical("a write did not end");
            return 1;
        }
        // The clock has run on since before the write began, so this figure includes the time the
        // thread was held.
        wholeWrites << clock.nsecsElapsed();

        // Sized in advance and never grown, since the writes keep pointers to its elements.
        std::vector<std::optional<bool>> ten(10);
        clock.restart();
        for (int i = 0; i < 10; ++i)
            startDetached(into(store.write(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(round)), &ten[i]));
        // All ten writes are started before this first wait, so they are pending together.
        if (!QTest::qWaitFor([&] { return std::all_of(ten.cbegin(), ten.cend(), [](const auto &w) { return w.has_value(); }); },
                             30000)) {
            qCritical("ten writes did not end");
            return 1;
        }
        tenWrites << clock.nsecsElapsed();
    }
    out << "first read of the node list: " << medianMs(firstReads) << " ms" << Qt::endl;
    out << "later read of the node list: " << medianMs(reads) << " ms" << Qt::endl;
    out << "small write beside it, calling thread held: " << medianMs(heldWrites) << " ms" << Qt::endl;
    out << "small write beside it, until on disk: " << medianMs(wholeWrites) << " ms" << Qt::endl;
    // This is the time for all ten together, not for each.
    out << "ten small writes at once, until all on disk: " << medianMs(tenWrites) << " ms" << Qt::endl;
    out << "(medians of " << rounds << " rounds)" << Qt::endl;
    return 0;
}
