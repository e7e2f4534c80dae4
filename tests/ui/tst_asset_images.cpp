/*
 * Compares readImageFile() and AssetImageProvider with QImage and QImageReader, which read the
 * same bytes at run time, so no reference pixels are stored. The _data methods fill a table, and
 * the test method of the same name runs once per row. Generated or renamed files go into a
 * temporary directory that lives as long as the row. The cache test tells a kept image from a
 * newly decoded one by cacheKey(), which copies of one QImage share and separate decodes do not.
 */
#include "support/test_main.h"

#include "ui/asset_images.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace vx;

// Images read with the format their names give: the same pixels as Qt's own reading.
class TestAssetImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheSamePixels_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("png") << QStringLiteral("assets/images/alias/pirn/logo.png");
        QTest::newRow("jpeg") << QStringLiteral("assets/images/themes/velmorix/background_plain.jpg");
    }
    void readsTheSamePixels()
    {
        QFETCH(QString, asset);
        const QImage expected(QStringLiteral(":/") + asset);
        // Two null images compare equal, so without this check an unreadable asset would pass.
        QVERIFY(!expected.isNull());
        QCOMPARE(readImageFile(QStringLiteral(":/") + asset), expected);

        // The provider takes the name without the ":/" prefix that readImageFile() gets, and
        // reports the size through the pointer too.
        AssetImageProvider provider;
        QSize size;
        const QImage served = provider.requestImage(asset, &size, QSize());
        QCOMPARE(served, expected);
        QCOMPARE(size, expected.size());
    }

    // PNGs of the kinds Qt writes read with Qt's pixels. 8-bit sRGB ones take the plain decoder;
    // the others (16-bit, another colour space, a cut file) are Qt's own reading, format and
    // colour space included.
    void pngKindsReadAsQtReadsThem_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<bool>("qtsOwn");
        QTest::addColumn<int>("cutTo");
        QTest::addColumn<int>("limitMiB");
        QImage argb(7, 5, QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            // Colours stay below 256 in a 7 by 5 image and only alpha wraps: at x = 6, y = 4 it is
            // 240 + 52 = 292, stored as 36. The varied alpha shows up a decoder that drops it.
            for (int x = 0; x < argb.width(); ++x)
                argb.setPixel(x, y, qRgba(x * 30, y * 50, (x + y) * 20, (x * 40 + y * 13) % 256));
        }
        QImage linear = argb;
        linear.setColorSpace(QColorSpace::SRgbLinear);
        QTest::newRow("rgba") << argb << false << 0 << 0;
        QTest::newRow("rgb") << argb.convertToFormat(QImage::Format_RGB32) << false << 0 << 0;
        QTest::newRow("palette") << argb.convertToFormat(QImage::Format_Indexed8) << false << 0 << 0;
        QTest::newRow("grey") << argb.convertToFormat(QImage::Format_Grayscale8) << false << 0 << 0;
        QTest::newRow("one bit") << argb.convertToFormat(QImage::Format_Mono) << false << 0 << 0;
        QTest::newRow("16-bit") << argb.convertToFormat(QImage::Format_RGBA64) << true << 0 << 0;
        QTest::newRow("linear colour space") << linear << true << 0 << 0;
        // 60 bytes keep the 8-byte signature and the 25-byte IHDR chunk, so the header is whole
        // but the image data is not.
        QTest::newRow("cut file") << argb << true << 60 << 0;
        // 600 * 600 pixels at 4 bytes are 1,440,000 bytes, above the 1 MiB (1,048,576 bytes) limit
        // set for this row.
        QTest::newRow("over the allocation limit") << argb.scaled(600, 600) << true << 0 << 1;
    }
    void pngKindsReadAsQtReadsThem()
    {
        QFETCH(QImage, source);
        QFETCH(bool, qtsOwn);
        QFETCH(int, cutTo);
        QFETCH(int, limitMiB);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kind.png"));
        QVERIFY(source.save(path, "PNG"));
        if (cutTo > 0) {
            QFile file(path);
            // resize() would lengthen a shorter file instead of cutting it.
            QVERIFY(file.size() > cutTo);
            QVERIFY(file.resize(cutTo));
        }
        // The limit is shared by the whole process, and a failed check returns early, so the guard
        // puts it back on any way out; otherwise later reads would run under 1 MiB.
        const int defaultLimit = QImageReader::allocationLimit();
        const auto restore = qScopeGuard([defaultLimit] { QImageReader::setAllocationLimit(defaultLimit); });
        if (limitMiB > 0)
            QImageReader::setAllocationLimit(limitMiB);
        const QImage expected = QImageReader(path).read();
        const QImage read = readImageFile(path);
        // A null result is allowed here, since Qt may refuse a cut or oversized file; what counts
        // is that both readings agree.
        if (qtsOwn) {
            QCOMPARE(read, expected);
            QCOMPARE(read.format(), expected.format());
            QCOMPARE(read.colorSpace(), expected.colorSpace());
            return;
        }
        QVERIFY(!expected.isNull());
        // The two may hold the same pixels in different formats, so both go to ARGB32 before
        // comparing.
        QCOMPARE(read.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    }

    // A name that gives the wrong format, or none, still reads by the file's content.
    void namesThatMisleadAreDetected_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("png named jpg") << QStringLiteral("logo.jpg");
        QTest::newRow("no suffix") << QStringLiteral("logo");
    }
    void namesThatMisleadAreDetected()
    {
        QFETCH(QString, fileName);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QVERIFY(QFile::copy(QStringLiteral(":/assets/images/alias/pirn/logo.png"), path));
        QCOMPARE(readImageFile(path), QImage(QStringLiteral(":/assets/images/alias/pirn/logo.png")));
    }

    // A small image asked twice (the view, then the start page measuring its logo) is decoded
    // once; a large one is not kept, and the oldest small one makes room for a new one.
    void keepsRecentSmallImages()
    {
        AssetImageProvider provider;
        const QString logo = QStringLiteral("assets/images/alias/pirn/logo.png");
        const QString background = QStringLiteral("assets/images/themes/velmorix/background_plain.jpg");
        const QImage first = provider.image(logo);
        QVERIFY(!first.isNull());
        QCOMPARE(provider.requestImage(logo, nullptr, QSize()).cacheKey(), first.cacheKey());

        const QImage large = provider.image(background);
        QVERIFY(qint64(large.width()) * large.height() > AssetImageProvider::keptPixelLimit);
        QVERIFY(provider.image(background).cacheKey() != large.cacheKey());

        const QStringList others{QStringLiteral("assets/images/alias/sorvek/logo.png"),
                                 QStringLiteral("assets/images/alias/pirn/icon.png"),
                                 QStringLiteral("assets/images/alias/sorvek/icon.png"),
                                 QStringLiteral("assets/images/themes/velmorix/loading.png")};
        // The list must fill the cache exactly: with four places, the fourth new image pushes out
        // the logo. A shorter list would leave it kept, and the last check would fail.
        QCOMPARE(others.size(), AssetImageProvider::keptImages);
        for (const QString &other : others)
            QVERIFY(!provider.image(other).isNull());
        const QImage again = provider.image(logo);
        QCOMPARE(again, first);
        QVERIFY(again.cacheKey() != first.cacheKey());
    }

    void missingAssetIsEmpty()
    {
        AssetImageProvider provider;
        // Starts non-empty, so the check below fails unless the provider overwrites it.
        QSize size(5, 5);
        QVERIFY(provider.requestImage(QStringLiteral("assets/none.png"), &size, QSize()).isNull());
        QVERIFY(size.isEmpty());
    }
};

VX_TEST_MAIN(TestAssetImages)
#include "tst_asset_images.moc"
