// SPDX-License-Identifier: GPL-3.0-or-later
// The recent-files list: order, capacity and the exact format of "recent.lst"; a list that
// cannot be read is kept aside, and one that cannot be written stays as it was, with the reason.
#include "base/cglobals.h"
#include "base/configfile.h"
#include "conversion/crecentfiles.h"

#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <csignal>

class TestRecentFiles : public QObject
{
    Q_OBJECT

    QString m_media;

    QString listPath() const { return CGlobals::getInstance().getTempAppPath() + QStringLiteral("/recent.lst"); }

    QString media(const QString& name) const
    {
        const QString p = m_media + QLatin1Char('/') + name;
        if (!QFile::exists(p)) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
        }
        return p;
    }

    QByteArray listBytes() const
    {
        QFile f(listPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void writeList(const QByteArray& bytes) const
    {
        QFile f(listPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        // A write past the file-size limit fails as on a full disk instead of ending the test.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void init()
    {
        m_media = tltest::freshDir(QStringLiteral("media"));
        QFile::remove(listPath());
        CGlobals::getInstance().settings->remove(QStringLiteral("app_nr_recent_files"));
    }

    void missingFileIsCreatedEmpty()
    {
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        QCOMPARE(list.GetCount(), 0);
        QCOMPARE(listBytes(), QByteArray());
    }

    void newestFirstOneLinePerPath()
    {
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        const QString a = media(QStringLiteral("a.mp3")), b = media(QStringLiteral("b ü#1.mp3"));
        list.Insert(a);
        list.Insert(b);
        QCOMPARE(listBytes(), (b + QLatin1Char('\n') + a + QLatin1Char('\n')).toUtf8());
        QCOMPARE(list.GetAt(0), b);
        QCOMPARE(list.GetAt(2), QString());

        // Opening a listed file moves it to the top and keeps the others' order.
        const QString c = media(QStringLiteral("c.mp3"));
        list.Insert(c);
        list.setFirstInList(a);
        QCOMPARE(listBytes(), (a + '\n' + c + '\n' + b + '\n').toUtf8());

        // A fresh list reads the same order back.
        CRecentFiles again;
        QVERIFY(again.Create("Tunelance"));
        QCOMPARE(again.GetCount(), 3);
        QCOMPARE(again.GetAt(0), a);
        QCOMPARE(again.GetAt(2), b);
    }

    void capacity_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("expected");
        QTest::newRow("default 10") << QVariant() << 10;
        QTest::newRow("3") << QVariant(3) << 3;
        QTest::newRow("0 keeps nothing") << QVariant(0) << 0;
        QTest::newRow("negative as 0") << QVariant(-4) << 0;
    }

    void capacity()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, expected);
        if (setting.isValid())
            CGlobals::getInstance().settings->setValue(QStringLiteral("app_nr_recent_files"), setting);
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        for (int i = 0; i < 12; ++i)
            list.Insert(media(QStringLiteral("s%1.mp3").arg(i)));
        QCOMPARE(list.GetCount(), expected);
        if (expected > 0) {
            QCOMPARE(list.GetAt(0), media(QStringLiteral("s11.mp3")));
            // The oldest entries were the ones dropped.
            QCOMPARE(list.GetAt(expected - 1), media(QStringLiteral("s%1.mp3").arg(12 - expected)));
        }
        QCOMPARE(listBytes().count('\n'), expected);
    }

    void readRule()
    {
        const QString a = media(QStringLiteral("a.mp3")), b = media(QStringLiteral("b.mp3"));
        const QString gone = m_media + QStringLiteral("/gone.mp3");
        // Empty lines, missing files and a carriage-returned line are dropped; duplicates stay;
        // nothing after a zero byte is read.
        writeList((a + "\n\n" + b + "\n" + gone + "\n" + a + "\r\n" + a + "\n").toUtf8() + QByteArray("\0", 1)
            + b.toUtf8() + "\n");
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        QCOMPARE(list.GetCount(), 3);
        QCOMPARE(list.GetAt(0), a);
        QCOMPARE(list.GetAt(1), b);
        QCOMPARE(list.GetAt(2), a);
    }

    void nameWithLineFeedIsNotListed()
    {
        // "song\nb.mp3" written as a line would read back as "song" (another existing file) and
        // "b.mp3"; such a name is left out of the list and the file, the others stay as they were.
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        const QString a = media(QStringLiteral("a.mp3"));
        const QString decoy = media(QStringLiteral("song"));
        const QString split = media(QStringLiteral("song\nb.mp3"));
        QVERIFY(QFile::exists(split));
        list.Insert(a);
        list.Insert(split);
        QCOMPARE(list.GetCount(), 1);
        QCOMPARE(list.GetAt(0), a);
        QVERIFY(!list.exists(decoy));
        QCOMPARE(listBytes(), (a + '\n').toUtf8());
        const QString b = media(QStringLiteral("b.mp3"));
        list.Insert(b);
        QCOMPARE(listBytes(), (b + '\n' + a + '\n').toUtf8());
        CRecentFiles again;
        QVERIFY(again.Create("Tunelance"));
        QCOMPARE(again.GetCount(), 2);
        QCOMPARE(again.GetAt(0), b);
        QCOMPARE(again.GetAt(1), a);
    }

    // A CD track names a track, not a file: it stays in the list while its disc is out of the
    // drive, and is read back; a look-alike name that is not a track's is still dropped.
    void cdTrackStaysListed()
    {
        const QString a = media(QStringLiteral("a.mp3"));
        const QString track = m_media + QStringLiteral("/disc.cue/3 Audio Track.cda");
        const QString notTrack = m_media + QStringLiteral("/disc.cue/Audio Track.cda");
        {
            CRecentFiles list;
            QVERIFY(list.Create("Tunelance"));
            list.Insert(a);
            list.Insert(track);
            list.Insert(notTrack);
        }
        QCOMPARE(listBytes(), (track + '\n' + a + '\n').toUtf8());
        CRecentFiles again;
        QVERIFY(again.Create("Tunelance"));
        QCOMPARE(again.GetCount(), 2);
        QCOMPARE(again.GetAt(0), track);
        QCOMPARE(again.GetAt(1), a);
    }

    void deletedFileIsNotWrittenBack()
    {
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        const QString a = media(QStringLiteral("a.mp3")), b = media(QStringLiteral("b.mp3"));
        list.Insert(a);
        list.Insert(b);
        QVERIFY(QFile::remove(a));
        list.setFirstInList(a);
        QCOMPARE(listBytes(), (b + '\n').toUtf8());
    }

    // A list that cannot be written (a full disk, a read-only folder) stays on disk as it was;
    // the user is told once, naming the file and the system's reason, and the next save that
    // works writes the whole list.
    void failedSaveKeepsTheFile_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << true << "File too large";
        QTest::newRow("read-only folder")
            << false << (::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
    }
    void failedSaveKeepsTheFile()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        CRecentFiles list;
        QVERIFY(list.Create("Tunelance"));
        const QString a = media(QStringLiteral("a.mp3")), b = media(QStringLiteral("b.mp3"));
        const QString c = media(QStringLiteral("a much longer name than the others.mp3"));
        list.Insert(a);
        list.Insert(b);
        const QByteArray before = listBytes();
        QCOMPARE(before, (b + '\n' + a + '\n').toUtf8());
        {
            std::unique_ptr<tltest::FileSizeLimit> full;
            std::unique_ptr<tltest::ReadOnlyFolder> readOnly;
            if (fullDisk)
                full.reset(new tltest::FileSizeLimit(rlim_t(before.size() + 4)));
            else
                readOnly.reset(new tltest::ReadOnlyFolder(QFileInfo(listPath()).absolutePath()));
            if ((full && !full->isSet()) || (readOnly && !readOnly->isSet())) {
                setUserNoticeReceiver(nullptr);
                QSKIP("the failure cannot be made here");
            }
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be saved")));
            list.Insert(c);
            QCOMPARE(list.GetAt(0), c); // the list in memory goes on
            list.setFirstInList(a);     // fails again: not told twice
        }
        const QString text = told.value(0);
        setUserNoticeReceiver(nullptr);
        QCOMPARE(listBytes(), before);
        QCOMPARE(told.size(), 1);
        QVERIFY2(text.contains(listPath()) && text.contains(reason), qPrintable(text));
        // No temporary file is left behind.
        const QStringList left = QDir(QFileInfo(listPath()).absolutePath())
                                     .entryList({QStringLiteral("recent.lst*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList {QStringLiteral("recent.lst")});
        list.setFirstInList(b);
        QCOMPARE(listBytes(), (b + '\n' + a + '\n' + c + '\n').toUtf8());
    }

    // A list that cannot be read is moved aside under a dated name and the user is told where;
    // the list starts empty in a new file.
    void unreadableListIsKeptAside()
    {
        const QString folder = QFileInfo(listPath()).absolutePath();
        for (const QString& old : QDir(folder).entryList({QStringLiteral("recent.lst.unreadable-*")}, QDir::AllEntries))
            QDir(folder + QLatin1Char('/') + old).removeRecursively();
        QVERIFY(QDir().mkpath(listPath() + QStringLiteral("/kept")));
        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be read")));
        CRecentFiles list;
        const bool created = list.Create("Tunelance");
        setUserNoticeReceiver(nullptr);
        QVERIFY(created);
        QCOMPARE(list.GetCount(), 0);
        const QStringList copies = QDir(folder).entryList(
            {QStringLiteral("recent.lst.unreadable-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(copies.size(), 1);
        const QString copy = folder + QLatin1Char('/') + copies.first();
        QVERIFY2(QFileInfo::exists(copy + QStringLiteral("/kept")), qPrintable(copy));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(listPath()) && told.first().contains(copy), qPrintable(told.first()));
        QVERIFY(QFileInfo(listPath()).isFile());
        const QString a = media(QStringLiteral("a.mp3"));
        list.Insert(a);
        QCOMPARE(listBytes(), (a + '\n').toUtf8());
        QDir(copy).removeRecursively();
    }
};

TL_QTEST_CORE_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
