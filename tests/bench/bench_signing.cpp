/*
 * Times request signing and the socket masking codec with QBENCHMARK, one data row per size. The
 * inputs are built ahead of the timed blocks, so building them is not measured. Both signing cases
 * pass one fixed timestamp, which keeps the work the same from one iteration to the next.
 */
#include <QtTest>

#include "api/signing.h"
#include "api/socket_transport.h"

using namespace vx;

// Signing and the socket codec on 1 KiB and 1 MiB bodies.
class SigningBench : public QObject
{
    Q_OBJECT

private:
    static QJsonObject bodyOf(qsizetype bytes)
    {
        QJsonObject body;
        const QString chunk(1000, QLatin1Char('x'));
        // Only the values add up to the asked size; keys and JSON punctuation come on top. 1024
        // gives k0 with 1000 characters and k1 with 24.
        for (qsizetype i = 0; i * 1000 < bytes; ++i)
            body.insert(QStringLiteral("k%1").arg(i), chunk.left(std::min<qsizetype>(1000, bytes - i * 1000)));
        return body;
    }

    static void sizes()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("1 KiB") << 1024;
        QTest::newRow("1 MiB") << 1024 * 1024;
    }

private Q_SLOTS:
    void mapForm_data() { sizes(); }
    void mapForm()
    {
        QFETCH(int, bytes);
        QJsonObject body = bodyOf(bytes);
        QBENCHMARK { signRequestAt(body, 1700000000000); }
    }

    void queryForm_data() { sizes(); }
    void queryForm()
    {
        QFETCH(int, bytes);
        QString query = QStringLiteral("/api?");
        while (query.size() < bytes)
            query += QStringLiteral("a1=b2&");
        QBENCHMARK { signRequestAt(query, 1700000000000); }
    }

    void xorCodec_data() { sizes(); }
    void xorCodec()
    {
        QFETCH(int, bytes);
        const QByteArray data(bytes, 'z');
        QBENCHMARK {
            const QByteArray masked = maskRequestBytes(data);
            const QByteArray plain = unmaskReplyBytes(maskReplyBytes(masked));
            Q_UNUSED(plain);
        }
    }
};

QTEST_GUILESS_MAIN(SigningBench)
#include "bench_signing.moc"
