// SPDX-License-Identifier: GPL-3.0-or-later
// The updater driven in-process against an HTTP server on 127.0.0.1: command line, version
// numbers, the update check, the download with its checksum, the hand-over to the installation
// script, the rollback, and the dialogs. Message boxes are answered by the test, never shown.

#include "dialoganswerer.h"
#include "localhttpserver.h"
#include "testenv.h"
#include "updater/src/TLUpdater.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ShownBox
{
    QString key;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// The updater with its message boxes answered by the test and its end recorded, not carried out.
class ScriptedUpdater : public TLUpdater
{
public:
    using TLUpdater::TLUpdater;

    QList<ShownBox> boxes;
    int ended = 0;
    bool realBoxes = false; // run the boxes modally, for a test that answers them on screen
    // The button pressed for a key; unset: No on "new", Apply on "downloaded", Close otherwise.
    std::function<int(const QString& key)> answer;

    QStringList keys() const
    {
        QStringList out;
        for (const ShownBox& box : boxes)
            out << box.key;
        return out;
    }

protected:
    int runMessageBox(QMessageBox& box, const QString& key) override
    {
        boxes.append(ShownBox {key, box.text(), box.icon(), box.standardButtons()});
        if (realBoxes)
            return TLUpdater::runMessageBox(box, key);
        if (answer)
            return answer(key);
        if (key == QLatin1String("new"))
            return QMessageBox::No;
        return key == QLatin1String("downloaded") ? QMessageBox::Apply : QMessageBox::Close;
    }
    void endProgram() override { ++ended; }
};

const QByteArray kVersionPath = "/autoupdate/mac/version.txt";

QByteArray imagePath(const QByteArray& version)
{
    return "/autoupdate/mac/" + version + "/TLUpdater.dmg";
}

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A few hundred kilobytes of varied bytes, so the image is copied in more than one chunk.
QByteArray makeImage()
{
    QByteArray image(300 * 1024 + 17, '\0');
    quint32 x = 12345;
    for (char& c : image) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return image;
}

// Serves version 1.0.0.21 with its image and the image's digest in "sha256sum" form.
void serveRelease(LocalHttpServer& server, const QByteArray& image)
{
    server.serve(kVersionPath, "1.0.0.21\n");
    server.serve(imagePath("1.0.0.21"), image);
    server.serve(imagePath("1.0.0.21") + ".sha256", sha256Hex(image) + "  TLUpdater.dmg\n");
}

QString storedImagePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/TLUpdater.dmg";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QPushButton* buttonNamed(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// True once every request the updater made has ended: each reply has sent finished(), the last
// thing a reply does, so nothing of the exchange is still on its way to the updater.
bool exchangeEnded(const TLUpdater& updater)
{
    const QList<QNetworkReply*> replies = updater.findChildren<QNetworkReply*>();
    return std::all_of(replies.begin(), replies.end(), [](const QNetworkReply* r) { return r->isFinished(); });
}

// While it lives, a program the test process starts detached (its own process ends at once)
// stays a child of the test process instead of going to init, so the test can wait for it to end.
class DetachedChildren
{
public:
    DetachedChildren()
        : m_on(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0)
    { }
    ~DetachedChildren() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    DetachedChildren(const DetachedChildren&) = delete;
    DetachedChildren& operator=(const DetachedChildren&) = delete;
    bool isOn() const { return m_on; }
    // Collects every child that has ended; true when none is left running.
    bool noneRunning()
    {
        for (;;) {
            const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
            if (pid > 0) {
                ++m_ended;
                continue;
            }
            return pid < 0 && errno == ECHILD;
        }
    }
    int ended() const { return m_ended; }

private:
    bool m_on = false;
    int m_ended = 0;
};

// Writes its arguments into ran.txt beside itself.
void writeInstallScript(const QString& dir)
{
    QVERIFY(writeFile(dir + "/TLUpdater.sh",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ran.txt.part\"\n"
        "mv \"$(dirname \"$0\")/ran.txt.part\" \"$(dirname \"$0\")/ran.txt\"\n"));
}

// Writes files (path below root -> content) and packs them as an update image: a gzip'ed tar.
QByteArray makeArchive(const QString& root, const QHash<QString, QByteArray>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = root + "/" + it.key();
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value()))
            return QByteArray();
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    QProcess tar;
    tar.start("tar", QStringList {"-czf", "-", "-C", root, "."});
    if (!tar.waitForFinished(tltest::kLongWaitMs) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return QByteArray();
    return tar.readAllStandardOutput();
}

// A stand-in for the installed program: prints its version.
QByteArray programPrinting(const QByteArray& version)
{
    return "#!/bin/sh\necho " + version + "\n";
}

// What the program at path prints, or an empty text when it does not run.
QString runProgram(const QString& path)
{
    QProcess program;
    program.start(path, QStringList {});
    if (!program.waitForFinished(tltest::kLongWaitMs) || program.exitCode() != 0)
        return QString();
    return QString::fromUtf8(program.readAllStandardOutput()).trimmed();
}

// An installation laid out as the package lays it out: PREFIX/bin/Tunelance, the updater and its
// script in PREFIX/lib/tunelance. Returns the updater's folder.
QString makeInstallation(const QString& prefix, const QByteArray& version)
{
    const QString updaterDir = prefix + "/lib/tunelance";
    if (!QDir().mkpath(updaterDir) || !QDir().mkpath(prefix + "/bin"))
        return QString();
    if (!QFile::copy(QStringLiteral(TLU_INSTALL_SCRIPT), updaterDir + "/TLUpdater.sh"))
        return QString();
    const QString program = prefix + "/bin/Tunelance";
    if (!writeFile(program, programPrinting(version))
        || !QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner))
        return QString();
    return updaterDir;
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void versionOrder_data();
    void versionOrder();
    void transportPolicy_data();
    void transportPolicy();
    void serverBaseAddress();
    void checkOutcome_data();
    void checkOutcome();
    void cancelledCheckStillAnswers_data();
    void cancelledCheckStillAnswers();
    void mainDialogIsFixedSize();
    void downloadAndInstall();
    void installThroughScript_data();
    void installThroughScript();
    void installScriptRefusesReadOnlyFolder();
    void transferGivenUp_data();
    void transferGivenUp();
    void downloadFailureKeepsStoredImage_data();
    void downloadFailureKeepsStoredImage();
    void installRefused_data();
    void installRefused();
    void rollback_data();
    void rollback();
    void messageBoxRunsModally();
    void executablePrintsVersion();
};

void TestUpdater::init()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QFile::remove(folder);
    QDir(folder).removeRecursively();
}

void TestUpdater::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("printVersion");

    // Without "--app" the installed version is this build's own, so the menu's plain start
    // does not offer the running build as an update.
    const QString own = QStringLiteral(TLU_TEST_PRODUCT_VERSION);
    QTest::newRow("none") << QStringList {} << own << "def" << false;
    QTest::newRow("app") << QStringList {"--app", "1.0.0.20"} << "1.0.0.20"
                         << "def" << false;
    QTest::newRow("app last") << QStringList {"--silence", "--app"} << own << "silence" << false;
    QTest::newRow("app then silence") << QStringList {"--app", "--silence"} << "--silence"
                                      << "silence" << false;
    QTest::newRow("version after silence") << QStringList {"--silence", "--version"} << own << "silence" << true;
    QTest::newRow("case and unknown") << QStringList {"--SILENCE", "-v", "x"} << own << "def" << false;
}

void TestUpdater::commandLine()
{
    QFETCH(QString, version);
    QFETCH(QString, mode);
    QFETCH(bool, printVersion);
    QFETCH(QStringList, args);
    args.prepend("TLUpdater");
    const TLUpdater::Options options = TLUpdater::parseArguments(args);
    QCOMPARE(options.installedVersion, version);
    QCOMPARE(options.mode, mode);
    QCOMPARE(options.printVersion, printVersion);
}

void TestUpdater::versionOrder_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");

    // An empty "newer" means the two are the same version.
    QTest::newRow("last part") << "1.0.0.20"
                               << "1.0.0.21";
    QTest::newRow("part by part, not weighted") << "1.0.0.120"
                                                << "1.0.1.20";
    QTest::newRow("large part") << "1.0.99.0"
                                << "1.0.100.0";
    QTest::newRow("two parts against four") << "1.0.0.21"
                                            << "2.0";
    QTest::newRow("missing parts count 0") << "2.0"
                                           << "2.0.0.1";
    QTest::newRow("trailing zeros are the same") << "2.0"
                                                 << "";
    QTest::newRow("leading zeros") << "1.9.0805"
                                   << "1.9.806";
    QTest::newRow("nine digits") << "1.999999998"
                                 << "1.999999999";
    QTest::newRow("single part") << "15"
                                 << "16";
}

// compareVersions orders both ways round and is 0 for a version against itself.
void TestUpdater::versionOrder()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    ScriptedUpdater updater(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9");
    const TLUpdater::Version a = updater.settingsVersionConvert(older);
    QVERIFY2(a.valid, qPrintable(older));
    QCOMPARE(a.text, older);
    QCOMPARE(TLUpdater::compareVersions(a, a), 0);
    if (newer.isEmpty()) {
        const TLUpdater::Version same = updater.settingsVersionConvert(older + ".0.0");
        QCOMPARE(TLUpdater::compareVersions(a, same), 0);
        QCOMPARE(TLUpdater::compareVersions(same, a), 0);
        return;
    }
    const TLUpdater::Version b = updater.settingsVersionConvert(newer);
    QVERIFY2(b.valid, qPrintable(newer));
    QVERIFY2(TLUpdater::compareVersions(a, b) < 0, qPrintable(older + " should be older than " + newer));
    QVERIFY2(TLUpdater::compareVersions(b, a) > 0, qPrintable(newer + " should be newer than " + older));
}

void TestUpdater::transportPolicy_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("checksumOptional");
    QTest::addColumn<bool>("redirectFollowed");

    QTest::newRow("https same host") << "https://u.example/a"
                                     << "https://u.example/b" << true << true;
    QTest::newRow("https host case") << "https://U.example/a"
                                     << "https://u.example/b" << true << true;
    QTest::newRow("https other host") << "https://u.example/a"
                                      << "https://cdn.example/b" << true << false;
    QTest::newRow("https other port") << "https://u.example/a"
                                      << "https://u.example:8443/b" << true << false;
    QTest::newRow("https down to http") << "https://u.example/a"
                                        << "http://u.example/b" << true << false;
    QTest::newRow("plain http") << "http://u.example/a"
                                << "http://u.example/b" << false << false;
    QTest::newRow("plain http, loopback") << "http://127.0.0.1:8080/a"
                                          << "http://127.0.0.1:8080/b" << true << false;
    QTest::newRow("plain http, localhost") << "http://localhost/a"
                                           << "http://localhost/b" << true << false;
    QTest::newRow("other scheme") << "ftp://u.example/a"
                                  << "ftp://u.example/b" << false << false;
}

// Without a published checksum only HTTPS (or this machine) vouches for an image; a redirect is
// followed only where it keeps the same host over HTTPS.
void TestUpdater::transportPolicy()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, checksumOptional);
    QFETCH(bool, redirectFollowed);
    QCOMPARE(TLUpdater::checksumOptional(QUrl(from)), checksumOptional);
    QCOMPARE(TLUpdater::redirectAllowed(QUrl(from), QUrl(to)), redirectFollowed);
}

// The server comes from TUNELANCE_UPDATE_SERVER, else the user's setting, else the vendor's.
void TestUpdater::serverBaseAddress()
{
    qunsetenv(TLUpdater::kServerEnv);
    {
        QSettings settings("Tunelance", "TLUpdater");
        settings.remove(TLUpdater::kServerSetting);
    }
    QCOMPARE(TLUpdater::configuredServerBase(), QString("https://www.tunelance.example"));
    {
        QSettings settings("Tunelance", "TLUpdater");
        settings.setValue(TLUpdater::kServerSetting, "https://mirror.example/tl");
    }
    QCOMPARE(TLUpdater::configuredServerBase(), QString("https://mirror.example/tl"));

    LocalHttpServer server;
    server.serve(kVersionPath, "1.0.0.20\n");
    qputenv(TLUpdater::kServerEnv, server.baseUrl().toUtf8());
    QCOMPARE(TLUpdater::configuredServerBase(), server.baseUrl());
    {
        ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"});
        QTRY_COMPARE_WITH_TIMEOUT(updater.keys(), QStringList {"last"}, tltest::kLongWaitMs);
        QCOMPARE(server.requests(), QStringList {QString::fromLatin1(kVersionPath)});
    }
    qunsetenv(TLUpdater::kServerEnv);
    QSettings("Tunelance", "TLUpdater").remove(TLUpdater::kServerSetting);
}

void TestUpdater::checkOutcome_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("detailStart");

    const QString own = QStringLiteral(TLU_TEST_PRODUCT_VERSION);
    QTest::newRow("newer") << "1.0.0.20" << QByteArray("1.0.0.21\n") << 200 << "new"
                           << "";
    QTest::newRow("same") << "1.0.0.20" << QByteArray("1.0.0.20") << 200 << "last"
                          << "";
    QTest::newRow("older") << "1.0.0.20" << QByteArray("1.0.0.19\n") << 200 << "last"
                           << "";
    // A shorter version is compared as it is, not taken for the installed one.
    QTest::newRow("two parts, newer") << "1.0.0.20" << QByteArray("2.0") << 200 << "new"
                                      << "";
    QTest::newRow("two parts, older") << "1.0.0.20" << QByteArray("1.0") << 200 << "last"
                                      << "";
    QTest::newRow("part by part") << "1.0.0.120" << QByteArray("1.0.1.20\n") << 200 << "new"
                                  << "";
    // An empty answer tells nothing about the latest build.
    QTest::newRow("empty") << "1.0.0.20" << QByteArray() << 200 << "error"
                           << "The update server sent an empty version";
    QTest::newRow("blank line") << "1.0.0.20" << QByteArray(" \r\n") << 200 << "error"
                                << "The update server sent an empty version";
    QTest::newRow("non-decimal part") << "1.0.0.20" << QByteArray("1.x.0.21") << 200 << "error"
                                      << "The update server sent an invalid version";
    QTest::newRow("html page") << "1.0.0.20" << QByteArray("<html>moved</html>") << 200 << "error"
                               << "The update server sent an invalid version";
    QTest::newRow("plain start, own build") << own << own.toLatin1() + "\n"
                                            << 200 << "last"
                                            << "";
    QTest::newRow("windows line end") << "1.0.0.20" << QByteArray("1.0.0.21\r\n") << 200 << "new"
                                      << "";
    QTest::newRow("markup in version") << "1.0.0.20" << QByteArray("1.0.<b>0.21") << 200 << "error"
                                       << "The update server sent an invalid version";
    QTest::newRow("path in version") << "1.0.0.20" << QByteArray("1.0.0.21/../x") << 200 << "error"
                                     << "The update server sent an invalid version";
    QTest::newRow("oversized") << "1.0.0.20" << QByteArray(200 * 1024, '7') << 200 << "error"
                               << "The update server's answer is too large";
    QTest::newRow("not found") << "1.0.0.20" << QByteArray() << 404 << "error"
                               << QStringLiteral("error code #%1\n").arg(int(QNetworkReply::ContentNotFoundError));
    QTest::newRow("server failure") << "1.0.0.20" << QByteArray() << 500 << "error"
                                    << "error code #";
}

// A silent run asks for version.txt at once and ends in exactly one box.
void TestUpdater::checkOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, installed);
    QFETCH(QString, key);
    LocalHttpServer server;
    server.serve(kVersionPath, body, status);
    ScriptedUpdater updater(QStringList {installed, "silence"}, server.baseUrl());
    QVERIFY(!updater.mainDialog());
    QVERIFY(updater.progressDialog() && updater.progressDialog()->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 1, tltest::kLongWaitMs);
    // A second box could only come from the rest of the reply: wait until it has all arrived.
    QTRY_VERIFY_WITH_TIMEOUT(exchangeEnded(updater), tltest::kLongWaitMs);
    QCOMPARE(updater.keys(), QStringList {key});
    QCOMPARE(server.requests(), QStringList {QString::fromLatin1(kVersionPath)});
    QVERIFY(!updater.progressDialog()->isVisible());

    if (key == QLatin1String("last")) {
        QCOMPARE(updater.ended, 1);
        QVERIFY(!updater.mainDialog()); // the progress dialog went without its cancel path
        QVERIFY2(updater.boxes.first().text.startsWith("Your Machine is Up-To-Date.<hr>"),
            qPrintable(updater.boxes.first().text));
    } else {
        // No on "new" and Close on "error" lead to the main dialog, made now in the silent run.
        QCOMPARE(updater.ended, 0);
        QVERIFY(updater.mainDialog() && updater.mainDialog()->isVisible());
    }
    if (key == QLatin1String("error")) {
        QFETCH(QString, detailStart);
        QVERIFY2(updater.errorDetail().startsWith(detailStart), qPrintable(updater.errorDetail()));
        const ShownBox& box = updater.boxes.first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Close));
        QCOMPARE(box.text,
            "The updater encountered an error and cannot run.<hr>You may download the latest installer "
            "from the link below <a href=\"https://www.tunelance.example/files/Tunelance.dmg\">"
            "https://www.tunelance.example/files/Tunelance.dmg</a> and update Tunelance manually.\n\n"
            "code: #"
                + updater.errorDetail().toHtmlEscaped() + " / 163");
        QVERIFY(!box.text.contains("<b>"));
    }
}

void TestUpdater::cancelledCheckStillAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("dialog") << "def";
    QTest::newRow("silent") << "silence";
}

// Cancel in "checking for updates" goes back to the main dialog (made first in a silent run);
// the server's answer still arrives as its box.
void TestUpdater::cancelledCheckStillAnswers()
{
    QFETCH(QString, mode);
    LocalHttpServer server;
    server.serve(kVersionPath, "1.0.0.21\n");
    ScriptedUpdater updater(QStringList {"1.0.0.20", mode}, server.baseUrl());
    if (mode == QLatin1String("def")) {
        QVERIFY(updater.mainDialog()->isVisible());
        buttonNamed(updater.mainDialog(), "Check for Updates")->click();
        QVERIFY(!updater.mainDialog()->isVisible());
    }
    QSignalSpy stopped(&updater, &TLUpdater::pgStoped);
    QProgressDialog* progress = updater.progressDialog();
    QCOMPARE(progress->labelText(), QString("checking for updates"));
    QVERIFY2(progress->value() >= 1 && progress->value() <= 22, qPrintable(QString::number(progress->value())));
    buttonNamed(progress, "Cancel")->click();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!progress->isVisible());
    QVERIFY(updater.mainDialog() && updater.mainDialog()->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(updater.keys(), QStringList {"new"}, tltest::kLongWaitMs);
    QVERIFY(updater.mainDialog()->isVisible()); // No leads back to it
    QCOMPARE(updater.ended, 0);
}

void TestUpdater::mainDialogIsFixedSize()
{
    ScriptedUpdater updater(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9");
    QDialog* dialog = updater.mainDialog();
    QCOMPARE(dialog->windowTitle(), QString("TL Updater 1.9.0806"));
    const QRect desktop = QApplication::desktop()->geometry();
    const QSize size(int(desktop.width() / 6.1), int(desktop.height() / 6.1));
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    QPushButton* check = buttonNamed(dialog, "Check for Updates");
    QVERIFY(check && buttonNamed(dialog, "Rollback"));
    QCOMPARE(check->minimumSize(), QSize(int(size.width() * 0.8), int(size.height() * 0.2)));
    QVERIFY(check->font().bold());

    // Closing the main dialog ends the run; a check's progress only hides it.
    QSignalSpy finished(&updater, &TLUpdater::finish);
    check->click();
    QVERIFY(!dialog->isVisible());
    QCOMPARE(updater.ended, 0);
    updater.progressDialog()->hide();
    dialog->show();
    dialog->close();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(updater.ended, 1);
}

// Yes on "new" fetches the digest and then the image, stores the image in the data folder,
// and Apply on "downloaded" hands it to the script; the run ends with the pacifier.
void TestUpdater::downloadAndInstall()
{
    const QString dir = tltest::freshDir("install");
    writeInstallScript(dir);
    const QByteArray image = makeImage();
    LocalHttpServer server;
    serveRelease(server, image);

    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), dir);
    updater.answer
        = [](const QString& key) { return key == QLatin1String("new") ? QMessageBox::Yes : QMessageBox::Apply; };
    QTRY_COMPARE_WITH_TIMEOUT(updater.keys(), (QStringList {"new", "downloaded"}), tltest::kLongWaitMs);
    QCOMPARE(server.requests(), (QStringList {kVersionPath, imagePath("1.0.0.21") + ".sha256", imagePath("1.0.0.21")}));
    QCOMPARE(readAll(storedImagePath()), image);
    QCOMPARE(updater.imageInfo().absoluteFilePath(), storedImagePath());

    // Apply does not end the run: the pacifier starts counting (at least 78 ticks of 25 ms,
    // each on a turn of the event loop of its own), and the run ends with it.
    QProgressDialog* progress = updater.progressDialog();
    QCOMPARE(progress->labelText(), QString("implementing updates"));
    QVERIFY(progress->isVisible());
    QCOMPARE(updater.ended, 0);
    // The script runs on its own, before or after the count-out.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + "/ran.txt"), tltest::kLongWaitMs);
    QCOMPARE(readAll(dir + "/ran.txt"), storedImagePath().toUtf8() + "\n");

    QTRY_COMPARE_WITH_TIMEOUT(updater.ended, 1, tltest::kLongWaitMs);
    QVERIFY(!progress->isVisible());
    QVERIFY(!updater.mainDialog());
}

void TestUpdater::installThroughScript_data()
{
    QTest::addColumn<bool>("publishDigest");
    QTest::addColumn<bool>("blocked");

    QTest::newRow("with checksum") << true << false;
    // Over HTTPS, or from this machine as here, an image without a checksum still installs.
    QTest::newRow("without checksum") << false << false;
    // A file of the update cannot be put in place: what was replaced already is put back.
    QTest::newRow("failing install is undone") << true << true;
}

// check -> download -> the shipped installation script -> the installed program reports the new
// version, and the previous one is kept for the rollback; a failing installation changes nothing.
void TestUpdater::installThroughScript()
{
    QFETCH(bool, publishDigest);
    QFETCH(bool, blocked);
    const QString prefix = tltest::freshDir("prefix");
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    QHash<QString, QByteArray> files {
        {"bin/Tunelance", programPrinting("1.0.0.21")}, {"share/tunelance/notes.txt", "new notes"}};
    if (blocked) {
        // "zz" sorts last and is a plain file in the installation: zz/blocker cannot be made.
        files.insert("zz/blocker/file", "x");
        QVERIFY(writeFile(prefix + "/zz", "in the way"));
    }
    const QByteArray image = makeArchive(tltest::freshDir("image"), files);
    QVERIFY(!image.isEmpty());
    LocalHttpServer server;
    server.serve(kVersionPath, "1.0.0.21\n");
    server.serve(imagePath("1.0.0.21"), image);
    if (publishDigest)
        server.serve(imagePath("1.0.0.21") + ".sha256", sha256Hex(image) + "  TLUpdater.dmg\n");

    {
        // The script runs detached; as a child of the test process its end can be waited for.
        DetachedChildren children;
        QVERIFY(children.isOn());
        ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), updaterDir);
        updater.answer
            = [](const QString& key) { return key == QLatin1String("new") ? QMessageBox::Yes : QMessageBox::Apply; };
        QTRY_COMPARE_WITH_TIMEOUT(updater.ended, 1, tltest::kLongWaitMs);
        QCOMPARE(updater.keys(), (QStringList {"new", "downloaded"}));
        QTRY_VERIFY_WITH_TIMEOUT(children.noneRunning(), tltest::kLongWaitMs);
        QVERIFY2(children.ended() >= 1, "the installation script did not run");
    }
    const QStringList leftovers = QDir(prefix).entryList(QStringList {".tlupdate.*"}, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));

    if (blocked) {
        QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.20"));
        QVERIFY(!QFile::exists(prefix + "/share/tunelance/notes.txt"));
        QCOMPARE(readAll(prefix + "/zz"), QByteArray("in the way"));
        QVERIFY(!QFile::exists(updaterDir + "/TLUpdater.dmg"));
        QVERIFY(!QFile::exists(updaterDir + "/TLUpdater.dmg.old"));
        return;
    }
    const QString reported = runProgram(prefix + "/bin/Tunelance");
    QCOMPARE(reported, QString("1.0.0.21"));
    QCOMPARE(readAll(prefix + "/share/tunelance/notes.txt"), QByteArray("new notes"));
    QCOMPARE(readAll(updaterDir + "/TLUpdater.dmg"), image);
    // The previous version is kept as an archive of the files the update replaced.
    const QString unpacked = tltest::freshDir("previous");
    QProcess tar;
    tar.start("tar", QStringList {"-xzf", updaterDir + "/TLUpdater.dmg.old", "-C", unpacked});
    QVERIFY(tar.waitForFinished(tltest::kLongWaitMs) && tar.exitCode() == 0);
    QCOMPARE(readAll(unpacked + "/bin/Tunelance"), programPrinting("1.0.0.20"));

    // The installed program's version is now the latest: a new check says so.
    ScriptedUpdater again(QStringList {reported, "silence"}, server.baseUrl(), updaterDir);
    QTRY_COMPARE_WITH_TIMEOUT(again.keys(), QStringList {"last"}, tltest::kLongWaitMs);
}

// A folder the script may not change is refused with a clear message, and left alone.
void TestUpdater::installScriptRefusesReadOnlyFolder()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not bind the superuser");
    const QString prefix = tltest::freshDir("readonly");
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    const QString imageFile = tltest::freshDir("roimage") + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, makeArchive(tltest::freshDir("rosrc"), {{"bin/Tunelance", programPrinting("2")}})));
    QVERIFY(QFile::setPermissions(prefix, QFile::ReadOwner | QFile::ExeOwner));
    QProcess script;
    script.start("/bin/sh", QStringList {updaterDir + "/TLUpdater.sh", imageFile});
    const bool finished = script.waitForFinished(tltest::kLongWaitMs);
    QFile::setPermissions(prefix, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(finished);
    const QString err = QString::fromUtf8(script.readAllStandardError());
    QCOMPARE(script.exitCode(), 2);
    QVERIFY2(err.contains("the folder is not writable") && err.contains(prefix), qPrintable(err));
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.20"));
}

void TestUpdater::transferGivenUp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("detailStart");

    QTest::newRow("redirect to another host") << "other host"
                                              << "The update server sent the request elsewhere";
    QTest::newRow("redirect over plain http") << "same host"
                                              << "The update server sent the request elsewhere";
    QTest::newRow("dripping server") << "drip"
                                     << "The update server stopped sending";
    QTest::newRow("larger than taken") << "large"
                                       << "The update server's answer is too large";
}

// An image that comes from elsewhere, too slowly or too large is given up with "error", and the
// image stored before stays.
void TestUpdater::transferGivenUp()
{
    QFETCH(QString, kind);
    QFETCH(QString, detailStart);
    const QByteArray image = makeImage();
    LocalHttpServer server;
    server.serve(kVersionPath, "1.0.0.21\n");
    server.serve(imagePath("1.0.0.21") + ".sha256", sha256Hex(image) + "  TLUpdater.dmg\n");
    const QByteArray elsewhere = "/mirror/TLUpdater.dmg";
    server.serve(elsewhere, image);
    if (kind == QLatin1String("other host"))
        server.serveRedirect(
            imagePath("1.0.0.21"), "http://localhost:" + QByteArray::number(server.serverPort()) + elsewhere);
    else if (kind == QLatin1String("same host"))
        server.serveRedirect(imagePath("1.0.0.21"), server.baseUrl().toLatin1() + elsewhere);
    else if (kind == QLatin1String("drip"))
        server.serveDrip(imagePath("1.0.0.21"), image.size(), 20);
    else
        server.serve(imagePath("1.0.0.21"), image);
    const QString folder = QFileInfo(storedImagePath()).path();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(storedImagePath(), "earlier image"));

    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), tltest::freshDir("given-up"));
    // A short stall limit: the drip's 20 ms bytes come nowhere near the bytes it asks for.
    updater.setTransferLimits(kind == QLatin1String("large") ? image.size() / 2 : qint64(1) << 31, 300);
    updater.answer
        = [](const QString& key) { return key == QLatin1String("new") ? QMessageBox::Yes : QMessageBox::Close; };
    QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 2, tltest::kLongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(exchangeEnded(updater), tltest::kLongWaitMs);
    QCOMPARE(updater.keys(), (QStringList {"new", "error"}));
    QVERIFY2(updater.errorDetail().startsWith(detailStart), qPrintable(updater.errorDetail()));
    QVERIFY2(!server.requests().contains(QString::fromLatin1(elsewhere)), qPrintable(server.requests().join(' ')));
    QCOMPARE(readAll(storedImagePath()), QByteArray("earlier image"));
    const QStringList partial = QDir(folder).entryList(QDir::Files);
    QCOMPARE(partial, QStringList {"TLUpdater.dmg"});
    QVERIFY(updater.mainDialog()->isVisible());
    QCOMPARE(updater.ended, 0);
}

void TestUpdater::downloadFailureKeepsStoredImage_data()
{
    QTest::addColumn<QByteArray>("digestBody");
    QTest::addColumn<int>("digestStatus");
    QTest::addColumn<int>("imageStatus");
    QTest::addColumn<int>("requestCount");
    QTest::addColumn<QString>("detailStart");
    QTest::addColumn<bool>("blockFolder");

    const QByteArray good = sha256Hex(makeImage());
    QTest::newRow("image refused") << good << 200 << 404 << 3
                                   << QStringLiteral("error code #%1\n").arg(int(QNetworkReply::ContentNotFoundError))
                                   << false;
    QTest::newRow("digest refused") << QByteArray() << 500 << 200 << 2 << "error code #" << false;
    QTest::newRow("digest garbage") << QByteArray("<html>hello</html>") << 200 << 200 << 2
                                    << "The update server sent no valid checksum" << false;
    QTest::newRow("digest mismatch") << sha256Hex("other") << 200 << 200 << 3 << "The downloaded update file is damaged"
                                     << false;
    // The image's file is opened before the image is asked for.
    QTest::newRow("data folder is a file") << good << 200 << 200 << 2 << "Could not open " << true;
}

// A failed download shows "error", never "downloaded", and leaves the image stored before intact.
void TestUpdater::downloadFailureKeepsStoredImage()
{
    QFETCH(int, imageStatus);
    QFETCH(QByteArray, digestBody);
    QFETCH(int, digestStatus);
    QFETCH(int, requestCount);
    QFETCH(bool, blockFolder);
    const QByteArray image = makeImage();
    LocalHttpServer server;
    server.serve(kVersionPath, "1.0.0.21\n");
    server.serve(imagePath("1.0.0.21"), image, imageStatus);
    server.serve(imagePath("1.0.0.21") + ".sha256", digestBody, digestStatus);
    const QString folder = QFileInfo(storedImagePath()).path();
    if (blockFolder) {
        QVERIFY(writeFile(folder, "a file where the data folder belongs"));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(storedImagePath(), "earlier image"));
    }

    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), tltest::freshDir("dl"));
    updater.answer
        = [](const QString& key) { return key == QLatin1String("new") ? QMessageBox::Yes : QMessageBox::Close; };
    QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 2, tltest::kLongWaitMs);
    // A third box could only come from the rest of a reply: wait until they have all arrived.
    QTRY_VERIFY_WITH_TIMEOUT(exchangeEnded(updater), tltest::kLongWaitMs);
    QCOMPARE(updater.keys(), (QStringList {"new", "error"}));
    QCOMPARE(server.requests().size(), requestCount);
    QFETCH(QString, detailStart);
    QVERIFY2(updater.errorDetail().startsWith(detailStart), qPrintable(updater.errorDetail()));
    if (blockFolder)
        QCOMPARE(readAll(folder), QByteArray("a file where the data folder belongs"));
    else
        QCOMPARE(readAll(storedImagePath()), QByteArray("earlier image"));
    QVERIFY(updater.mainDialog()->isVisible());
    QCOMPARE(updater.ended, 0);
}

void TestUpdater::installRefused_data()
{
    QTest::addColumn<bool>("withScript");
    QTest::addColumn<bool>("changeImage");
    QTest::addColumn<QString>("detailStart");
    QTest::newRow("no script") << false << false << "The installation script is missing";
    QTest::newRow("image changed") << true << true << "The downloaded update file is missing or has changed";
}

// Apply does not start an installation it cannot stand behind, and says so.
void TestUpdater::installRefused()
{
    QFETCH(bool, withScript);
    QFETCH(bool, changeImage);
    const QString dir = tltest::freshDir("refused");
    if (withScript)
        writeInstallScript(dir);
    LocalHttpServer server;
    serveRelease(server, makeImage());

    // The script would run detached; as a child of the test process its run can be waited for.
    DetachedChildren children;
    QVERIFY(children.isOn());
    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), dir);
    updater.answer = [changeImage](const QString& key) {
        if (key == QLatin1String("downloaded") && changeImage)
            writeFile(storedImagePath(), "swapped after the download");
        return key == QLatin1String("new")       ? QMessageBox::Yes
            : key == QLatin1String("downloaded") ? QMessageBox::Apply
                                                 : QMessageBox::Close;
    };
    QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 3, tltest::kLongWaitMs);
    QCOMPARE(updater.keys(), (QStringList {"new", "downloaded", "error"}));
    QFETCH(QString, detailStart);
    QVERIFY2(updater.errorDetail().startsWith(detailStart), qPrintable(updater.errorDetail()));
    // Had the script been started, it has written ran.txt once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(children.noneRunning(), tltest::kLongWaitMs);
    QVERIFY2(!QFile::exists(dir + "/ran.txt"),
        qPrintable(QStringLiteral("the script ran; %1 program(s) ended").arg(children.ended())));
    QVERIFY(updater.mainDialog()->isVisible());
    QCOMPARE(updater.ended, 0);
}

void TestUpdater::rollback_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("nothing") << QStringList {} << "error3"
                             << "1" << QStringList {};
    QTest::newRow("no previous") << QStringList {"TLUpdater.dmg"} << "error3"
                                 << "1" << QStringList {"TLUpdater.dmg"};
    QTest::newRow("no current") << QStringList {"TLUpdater.dmg.old"} << "error3"
                                << "2" << QStringList {"TLUpdater.dmg.old"};
    QTest::newRow("left-over new") << QStringList {"TLUpdater.dmg", "TLUpdater.dmg.new", "TLUpdater.dmg.old"}
                                   << "error3"
                                   << "2" << QStringList {"TLUpdater.dmg", "TLUpdater.dmg.new", "TLUpdater.dmg.old"};
    QTest::newRow("swap") << QStringList {"TLUpdater.dmg", "TLUpdater.dmg.old"} << "done_undo"
                          << "" << QStringList {"TLUpdater.dmg", "TLUpdater.dmg.new"};
}

// The rollback swaps the images beside the executable; each failed step has its own code.
void TestUpdater::rollback()
{
    QFETCH(QStringList, after);
    QFETCH(QStringList, present);
    QFETCH(QString, key);
    QFETCH(QString, code);
    const QString dir = tltest::freshDir("rollback");
    for (const QString& name : present)
        QVERIFY(writeFile(dir + "/" + name, name.toUtf8()));

    ScriptedUpdater updater(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9", dir);
    buttonNamed(updater.mainDialog(), "Rollback")->click();
    QCOMPARE(updater.keys(), QStringList {key});
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), after);
    QVERIFY(!updater.progressDialog()->isVisible());

    if (key == QLatin1String("done_undo")) {
        QCOMPARE(readAll(dir + "/TLUpdater.dmg"), QByteArray("TLUpdater.dmg.old"));
        QCOMPARE(readAll(dir + "/TLUpdater.dmg.new"), QByteArray("TLUpdater.dmg"));
        QCOMPARE(updater.ended, 1);
    } else {
        QCOMPARE(updater.boxes.first().text,
            "We have attempted to roll back to the previous build and have not been successful.<hr>"
            "Please contact the <a href=\"https://www.tunelance.example/helpdesk/\">Help Desk</a>.<hr>"
            "code: #"
                + code + " / 185");
        QVERIFY(updater.mainDialog()->isVisible());
        QCOMPARE(updater.ended, 0);
    }
}

// The boxes really run modally, as rich text, while the main dialog is hidden; Close leads back.
void TestUpdater::messageBoxRunsModally()
{
    ScriptedUpdater updater(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9", tltest::freshDir("modal"));
    updater.realBoxes = true;
    bool mainHidden = false;
    QString shownText;
    Qt::TextFormat format = Qt::PlainText;
    tltest::DialogAnswerer answerer;
    answerer.expect("QMessageBox", QString(), [&](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        mainHidden = !updater.mainDialog()->isVisible();
        shownText = box->text();
        format = box->textFormat();
        box->button(QMessageBox::Close)->click();
    });
    buttonNamed(updater.mainDialog(), "Rollback")->click(); // no images: "error3", code 1
    QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
    QCOMPARE(updater.keys(), QStringList {"error3"});
    QVERIFY(mainHidden);
    QCOMPARE(format, Qt::RichText);
    QVERIFY2(shownText.endsWith("code: #1 / 185"), qPrintable(shownText));
    QVERIFY(updater.mainDialog()->isVisible());
}

void TestUpdater::executablePrintsVersion()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TLU_EXECUTABLE), QStringList {"--silence", "--version"});
    QVERIFY(process.waitForFinished(tltest::kLongWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardError().contains("1.9.0806"));
}

TL_QTEST_GUI_MAIN(TestUpdater)
#include "test_updater.moc"
