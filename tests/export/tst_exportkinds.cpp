// SPDX-License-Identifier: GPL-3.0-or-later
// The table of export kinds against the dialog that offers them and the worker that makes them:
// every entry of the dialog is one kind and back, rows describing one extension agree, and the
// extension a kind appends, the graphics it carries and the ffmpeg run it asks for are the ones
// the program has always used.
#include "testenv.h"

#include "export/exportkinds.h"
#include "export/ui/exportformatbuilder.h"
#include "export/ui/exportmediadialog.h"

#include <QRegularExpression>
#include <QSet>

class TestExportKinds : public QObject
{
    Q_OBJECT

private slots:
    void everyFilterIsOneKindAndBack()
    {
        const QStringList shown = ExportMediaDialog::exportFilters();
        QCOMPARE(shown, ExportKinds::filters());
        QSet<QString> unique(shown.begin(), shown.end());
        QCOMPARE(unique.size(), shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            const ExportKind* byType = ExportKinds::ofType(i);
            const ExportKind* byFilter = ExportKinds::ofFilter(shown.at(i));
            QVERIFY2(byType && byFilter, qPrintable(shown.at(i)));
            QCOMPARE(byType, byFilter);
            QCOMPARE(ExportMediaDialog::filterIndex(shown.at(i)), i);
            QCOMPARE(ExportKinds::filter(ExportType(i)), shown.at(i));
        }
        QVERIFY(!ExportKinds::ofType(-1));
        QVERIFY(!ExportKinds::ofType(shown.size()));
        QVERIFY(!ExportKinds::ofFilter("Audio files (*.ogg)"));
        // Rows without an entry are extensions only: no number the dialog could hand out.
        for (const ExportKind& k : ExportKinds::all())
            QCOMPARE(k.filter == nullptr, k.type < 0);
    }

    // The entry's text names the file its row makes: its first pattern is the row's extension, its
    // group ("Video files", "Audio files", "Karaoke files") matches what the row makes, and the
    // controller appends that extension to a bare name.
    void filterTextsMatchTheirRows()
    {
        const QRegularExpression text("^(Karaoke|Audio|Video) files \\(\\*\\.([a-z0-9]+)( \\*\\.cdg)?\\)$");
        for (const ExportKind& k : ExportKinds::all()) {
            if (!k.filter)
                continue;
            const QRegularExpressionMatch m = text.match(QLatin1String(k.filter));
            QVERIFY2(m.hasMatch(), k.filter);
            QCOMPARE(m.captured(2), QString::fromLatin1(k.extension));
            const QString group = m.captured(1);
            QCOMPARE(k.video, group == "Video" || QLatin1String(k.extension) == QLatin1String("dat"));
            // The dialog shows the video bit rate for every entry outside "Audio files".
            QCOMPARE(k.rates != ExportKind::Rates::AudioVideo, group == "Audio");
            QCOMPARE(k.rates == ExportKind::Rates::None, k.mux == ExportKind::Mux::None);
            // "(*.mp3 *.cdg)": the graphics go with every export of the entry.
            QCOMPARE(!m.captured(3).isEmpty(), k.graphics == ExportKind::Graphics::Always);
            QCOMPARE(ExportKinds::needsGraphics(k.type), group == "Karaoke" && !k.video);
            QCOMPARE(ExportFormatBuilder::checkExtension("/m/song", k.type), "/m/song." + QString(k.extension));
        }
    }

    // Rows sharing an extension describe one file: everything the worker reads by extension agrees,
    // and every extension a user may type resolves to a row.
    void rowsOfOneExtensionAgree()
    {
        for (const ExportKind& a : ExportKinds::all()) {
            const ExportKind* first = ExportKinds::ofExtension(QLatin1String(a.extension));
            QVERIFY(first);
            QCOMPARE(QByteArray(first->extension), QByteArray(a.extension));
            QCOMPARE(a.video, first->video);
            QCOMPARE(int(a.mux), int(first->mux));
            QCOMPARE(QByteArray(a.ffmpegSuffix), QByteArray(first->ffmpegSuffix));
            QCOMPARE(a.karaokeFile, first->karaokeFile);
            QCOMPARE(a.graphicsFile, first->graphicsFile);
            QCOMPARE(a.cdgBeside, first->cdgBeside);
            QCOMPARE(a.mp3Beside, first->mp3Beside);
            QCOMPARE(a.zipPacked, first->zipPacked);
            QCOMPARE(a.mp2Audio, first->mp2Audio);
            QCOMPARE(QByteArray(a.graphicsOnly), QByteArray(first->graphicsOnly));
            // A file made only with graphics is one such an export can make.
            if (a.graphicsOnly)
                QVERIFY(a.karaokeFile && a.mp3Beside && !a.cdgBeside == a.graphicsFile);
        }
        for (const char* typed : {"aiff", "cdg"})
            QVERIFY2(ExportKinds::ofExtension(typed), typed);
        for (const char* unknown : {"ogg", "MP3", "", "mp3 "})
            QVERIFY2(!ExportKinds::ofExtension(unknown), unknown);
    }

    void graphicsGoWith_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("carried");
        QTest::newRow("karaoke mp3") << 1 << "mp3" << true;
        QTest::newRow("karaoke mp3 typed as wav") << 1 << "wav" << true;
        QTest::newRow("karaoke wma typed as m4a") << 2 << "m4a" << true;
        QTest::newRow("karaoke zip") << 3 << "zip" << true;
        QTest::newRow("karaoke zip typed as cdg") << 3 << "cdg" << true;
        QTest::newRow("karaoke zip typed as wav") << 3 << "wav" << false;
        QTest::newRow("karaoke dat") << 0 << "dat" << false;
        QTest::newRow("audio mp3") << 4 << "mp3" << false;
        QTest::newRow("audio wav typed as cdg") << 6 << "cdg" << false;
        QTest::newRow("no entry") << 17 << "mp3" << false;
    }

    void graphicsGoWith()
    {
        QFETCH(int, type);
        QFETCH(QString, extension);
        QFETCH(bool, carried);
        const ExportKind* file = ExportKinds::ofExtension(extension);
        QVERIFY(file);
        QCOMPARE(ExportKinds::carriesGraphics(type, *file), carried);
    }

    void ffmpegArguments_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("audioKbps");
        QTest::addColumn<int>("videoKbps");
        QTest::addColumn<QStringList>("arguments");
        // MPEG audio layer II has no 40 kbit/s; copied pictures take no video rate.
        QTest::newRow("dat") << "dat" << 40 << 800
                             << QStringList {
                                    "-hide_banner", "-i", "V", "-i", "A", "-b:a", "48k", "-vcodec", "copy", "-y", "O"};
        QTest::newRow("mpg") << "mpg" << 0 << 0
                             << QStringList {"-hide_banner", "-i", "V", "-i", "A", "-vcodec", "copy", "-y", "O"};
        QTest::newRow("mp4") << "mp4" << 40 << 800
                             << QStringList {
                                    "-hide_banner", "-r", "30000/1001", "-i", "V", "-i", "A", "-b:a", "40k", "-b:v", "800k",
                                    "-y", "O"};
        QTest::newRow("mp3") << "mp3" << 40 << 800 << QStringList {"-hide_banner", "-i", "A", "-b:a", "40k", "-y", "O"};
        QTest::newRow("zip") << "zip" << 0 << 0 << QStringList {"-hide_banner", "-i", "A", "-y", "O"};
    }

    void ffmpegArguments()
    {
        QFETCH(QString, extension);
        QFETCH(int, audioKbps);
        QFETCH(int, videoKbps);
        QFETCH(QStringList, arguments);
        const ExportKind* file = ExportKinds::ofExtension(extension);
        QVERIFY(file);
        QCOMPARE(ExportKinds::ffmpegArguments(*file, "V", "A", 30000, 1001, audioKbps, videoKbps, "O"), arguments);
    }
};

TL_QTEST_GUI_MAIN(TestExportKinds)
#include "tst_exportkinds.moc"
