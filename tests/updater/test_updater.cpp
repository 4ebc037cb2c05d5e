// SPDX-License-Identifier: GPL-3.0-or-later
// The updater driven in-process against an HTTP server on 127.0.0.1: command line, version
// numbers, the update check, the download with its checksum, the hand-over to the installation
// script, the rollback, and the dialogs. Message boxes are answered by the test, never shown.

#include "dialoganswerer.h"
#include "localhttpserver.h"
#include "testenv.h"
#include "updater/src/TLInstallScriptRun.h"
#include "updater/src/TLUpdater.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopWidget>
#include <QDir>
#include <QDirIterator>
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
#include <functional>
#include <limits>

#include <csignal>
#include <sys/stat.h>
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

// Yes to the offer, Apply to the download, Close to anything else.
int installAnswer(const QString& key)
{
    return key == QLatin1String("new")       ? QMessageBox::Yes
        : key == QLatin1String("downloaded") ? QMessageBox::Apply
                                             : QMessageBox::Close;
}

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

// True once every run of the installation script the updater started has ended.
bool scriptsEnded(const TLUpdater& updater)
{
    const QList<TLInstallScriptRun*> runs = updater.findChildren<TLInstallScriptRun*>();
    return std::none_of(runs.begin(), runs.end(), [](const TLInstallScriptRun* r) { return r->isRunning(); });
}

// One member of a hand-made update image. type is the tar type flag: '0' file, '1' hard link,
// '2' symbolic link, '3' character device, '5' folder. A declared size other than -1 is written
// into the header in place of the data's.
struct TarMember
{
    TarMember() = default;
    TarMember(const QByteArray& name_, char type_, const QByteArray& data_ = QByteArray(),
        const QByteArray& link_ = QByteArray(), qint64 declaredSize_ = -1)
        : name(name_)
        , type(type_)
        , data(data_)
        , link(link_)
        , declaredSize(declaredSize_)
    { }
    QByteArray name;
    char type = '0';
    QByteArray data;
    QByteArray link;
    qint64 declaredSize = -1;
    int mode = -1; // the permission bits, when not the usual ones
};

void putOctal(QByteArray& header, int offset, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    header.replace(offset, width - 1, digits);
}

// A gzip'ed tar archive of the members exactly as given: names, types and sizes are not checked,
// so that it can hold what a real archiver would refuse to write.
QByteArray tarImage(const QList<TarMember>& members)
{
    QByteArray tar;
    for (const TarMember& m : members) {
        QByteArray header(512, '\0');
        header.replace(0, qMin(m.name.size(), 100), m.name.left(100));
        putOctal(header, 100, 8, m.mode >= 0 ? m.mode : (m.type == '5' ? 0755 : 0644));
        putOctal(header, 108, 8, 0);
        putOctal(header, 116, 8, 0);
        putOctal(header, 124, 12, m.declaredSize >= 0 ? m.declaredSize : (m.type == '0' ? m.data.size() : 0));
        putOctal(header, 136, 12, 0);
        header[156] = m.type;
        header.replace(157, qMin(m.link.size(), 100), m.link.left(100));
        header.replace(257, 8,
            QByteArray("ustar\0"
                       "00",
                8));
        header.replace(148, 8, QByteArray(8, ' '));
        int sum = 0;
        for (char c : header)
            sum += uchar(c);
        header.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
        tar += header;
        if (m.type == '0') {
            tar += m.data;
            tar += QByteArray((512 - m.data.size() % 512) % 512, '\0');
        }
    }
    tar += QByteArray(1024, '\0');
    QProcess gzip;
    gzip.start("gzip", QStringList {"-c", "-n"});
    gzip.write(tar);
    gzip.closeWriteChannel();
    if (!gzip.waitForFinished(tltest::kLongWaitMs) || gzip.exitCode() != 0)
        return QByteArray();
    return gzip.readAllStandardOutput();
}

// Everything below root, symbolic links not followed: each path with its kind and its content
// (a file's bytes, a link's target), for a byte-for-byte comparison before and after.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = path.mid(root.size());
        if (info.isSymLink())
            out.insert(rel, "link " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            out.insert(rel, "folder");
        else
            out.insert(rel, "file " + readAll(path));
    }
    return out;
}

// The paths whose kind or content differ between two snapshots, for a failure's message.
QString snapshotDifference(const QMap<QString, QByteArray>& expected, const QMap<QString, QByteArray>& actual)
{
    QStringList out;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!actual.contains(it.key()))
            out << "missing " + it.key();
        else if (actual.value(it.key()) != it.value())
            out << "changed " + it.key();
    }
    for (auto it = actual.begin(); it != actual.end(); ++it) {
        if (!expected.contains(it.key()))
            out << "added " + it.key();
    }
    return out.join(", ");
}

// A tmpfs mounted on a folder for one test (superuser only); taken away again, and the folder
// made writable again, when it goes.
class TmpfsMount
{
public:
    explicit TmpfsMount(const QString& dir)
        : m_dir(dir)
    { }
    ~TmpfsMount()
    {
        if (m_mounted)
            QProcess::execute("umount", QStringList {m_dir});
        QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mount(const QString& options)
    {
        m_mounted = QProcess::execute("mount", QStringList {"-t", "tmpfs", "-o", options, "tmpfs", m_dir}) == 0;
        return m_mounted;
    }

private:
    QString m_dir;
    bool m_mounted = false;
};

struct ScriptResult
{
    int status = -1;
    QString messages;
};

// Runs the installation script as the updater does: /bin/sh, an argument list; toolsFirst, when
// given, is searched for programs before the usual folders.
ScriptResult runScript(const QString& script, const QStringList& arguments, const QString& toolsFirst = QString())
{
    QProcess process;
    if (!toolsFirst.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", toolsFirst + ":" + env.value("PATH"));
        process.setProcessEnvironment(env);
    }
    process.start("/bin/sh", QStringList {script} + arguments);
    ScriptResult result;
    if (process.waitForFinished(tltest::kLongWaitMs) && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.messages = QString::fromUtf8(process.readAllStandardError());
    return result;
}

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

// A program of the given name, found before the real one, that fills the file system of filler
// (to its last page) the first time its arguments match the shell pattern, and then runs the real
// program. fired is made when it did.
bool writeDiskFiller(const QString& tools, const QString& program, const QString& pattern, const QString& filler,
    const QString& fired)
{
    const QString real = QStandardPaths::findExecutable(program);
    const QString wrapper = tools + "/" + program;
    return !real.isEmpty() && QDir().mkpath(tools)
        && writeFile(wrapper,
            QString("#!/bin/sh\ncase \"$*\" in\n%1)\n"
                    "  if [ ! -e '%2' ]; then : >'%2'; cat /dev/zero >'%3' 2>/dev/null; fi ;;\n"
                    "esac\nexec '%4' \"$@\"\n")
                .arg(pattern, fired, filler, real)
                .toUtf8())
        && QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The names of the data files of an installation, after bin/Tunelance: 40 names whose journal
// lines (the name and its line feed; bin/Tunelance's takes 14 bytes) run over the end of the
// journal's first 4096-byte page with the 20th name and over the second with the 40th, the last.
QStringList pageCrossingNames()
{
    QStringList names;
    // The lines of names first..last (counted from 1) take bytes in all.
    const auto lines = [&names](int first, int last, int bytes) {
        const int count = last - first + 1;
        for (int i = first; i <= last; ++i) {
            const int length = bytes / count + (i - first < bytes % count ? 1 : 0);
            const QString stem = QString("share/tunelance/f%1").arg(i, 2, 10, QLatin1Char('0'));
            names << stem + QString(length - 1 - stem.size() - 4, QLatin1Char('x')) + ".dat";
        }
    };
    lines(1, 19, 4096 - 14 - 8); // the 20th line begins 8 bytes before the end of the page
    lines(20, 39, 4096);
    lines(40, 40, 200);
    return names;
}

} // namespace

Q_DECLARE_METATYPE(TarMember)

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
    void installScriptRefusesImage();
    void installScriptUndoesFailedInstallation();
    void interruptedInstallationIsUndoneNextRun_data();
    void interruptedInstallationIsUndoneNextRun();
    void leftRecordNamingOutsideIsNotFollowed();
    void leftRecordIsFollowedByWholeLines_data();
    void leftRecordIsFollowedByWholeLines();
    void removeListNeverPassesLink_data();
    void removeListNeverPassesLink();
    void diskFillsDuringInstallation_data();
    void diskFillsDuringInstallation();
    void installedFilesLoseSpecialBits();
    void packagedInstallationIsRefused();
    void installScriptRefusesImageLargerThanFreeSpace();
    void buildFolderHoldsScript();
    void installEndsWithTheScript_data();
    void installEndsWithTheScript();
    void transferGivenUp_data();
    void transferGivenUp();
    void downloadFailureKeepsStoredImage_data();
    void downloadFailureKeepsStoredImage();
    void downloadToFullFolderKeepsStoredImage();
    void installRefused_data();
    void installRefused();
    void rollback_data();
    void rollback();
    void rollbackInstallsPreviousVersion();
    void logLinesNameNoSourceFolder();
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
    // The script refuses the image: the window says so with the script's own words.
    QTest::newRow("refused installation is shown") << true << true;
}

// check -> download -> the shipped installation script -> the installed program reports the new
// version, and the previous one is kept for the rollback; a failing installation changes nothing
// and is reported with the script's status and message.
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
        // "zz" is a plain file in the installation: zz/blocker cannot be made.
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
    const QMap<QString, QByteArray> before = snapshot(prefix);

    {
        ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), updaterDir);
        updater.answer = installAnswer;
        if (blocked) {
            QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 3, tltest::kLongWaitMs);
            QCOMPARE(updater.keys(), (QStringList {"new", "downloaded", "error"}));
            const QString detail = updater.errorDetail();
            QVERIFY2(detail.startsWith("The installation failed (status 1): TLUpdater.sh: ")
                    && detail.contains(prefix + "/zz is in the way"),
                qPrintable(detail));
            QVERIFY(updater.boxes.last().text.contains(detail.toHtmlEscaped()));
            QVERIFY(updater.mainDialog()->isVisible());
            QCOMPARE(updater.ended, 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(updater.ended, 1, tltest::kLongWaitMs);
            QCOMPARE(updater.keys(), (QStringList {"new", "downloaded"}));
        }
        QVERIFY(scriptsEnded(updater));
    }
    const QStringList leftovers = QDir(prefix).entryList(QStringList {".tlupdate.*"}, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));

    if (blocked) {
        QCOMPARE(snapshot(prefix), before);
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

namespace {

// Images the script refuses: the members, a symbolic link made in the installation first, and
// the words of the refusal. The outside folder's path is put in by the test for "@OUT@".
struct HostileImage
{
    const char* name;
    QList<TarMember> members;
    QString linkInPrefix;
    QString message;
};

QList<HostileImage> hostileImages()
{
    const TarMember program {"bin/Tunelance", '0', programPrinting("1.0.0.21")};
    auto file = [](const QByteArray& name) { return TarMember {name, '0', "payload"}; };
    auto link = [](const QByteArray& name, char type, const QByteArray& target) {
        return TarMember {name, type, QByteArray(), target};
    };
    return {
        {"symbolic link out, then a file through it",
            {program, link("share/evil", '2', "@OUT@"), file("share/evil/x")}, "", "holds a symbolic link, share/evil"},
        {"program turned into a link", {link("bin/Tunelance", '2', "/bin/sh")}, "",
            "holds a symbolic link, bin/Tunelance"},
        {"file through a link in the installation", {program, file("share/evil/x")}, "share/evil",
            "/share/evil is a symbolic link, and the update is not written through one"},
        {"hard link to outside", {program, link("bin/f", '1', "@OUT@/f")}, "", "holds a hard link, bin/f"},
        {"device node", {program, link("bin/null", '3', "")}, "", "holds a device node, bin/null"},
        {"parent folder", {program, file("../outside/x")}, "",
            "names a file outside the installation folder, ../outside/x"},
        {"parent folder inside", {program, file("bin/../../outside/x")}, "",
            "names a file outside the installation folder"},
        {"absolute name", {program, file("@OUT@/x")}, "", "names a file by an absolute path"},
        {"line feed in a name", {program, file("q\n../new/D/payload.sh")}, "",
            "names a file with a control character"},
        {"escape sequence in a name", {program, file("bin/a\x1b[2Jb")}, "", "names a file with a control character"},
        {"huge declared size", {program, TarMember {"bin/big", '0', "short", QByteArray(), qint64(8) << 30}}, "",
            "is not a readable archive"},
        {"file where a folder is", {program, file("share")}, "", "/share is in the way: it is not a plain file"},
        // A record of the script's own, planted: the next run would take it for a killed
        // installation and "undo" the program away.
        {"the script's own record",
            {program, TarMember {".tlupdate.AbCdEf/placed", '0', "bin/Tunelance\n"},
                TarMember {".tlupdate.AbCdEf/saved", '0', ""}, TarMember {".tlupdate.AbCdEf/made", '0', ""}},
            "", "names a file in the installation script's working folder, .tlupdate.AbCdEf/"},
        {"the script's own record, behind ./",
            {program, TarMember {"./.tlupdate.x/placed", '0', "bin/Tunelance\n"},
                TarMember {"./.tlupdate.x/made", '0', ""}},
            "", "names a file in the installation script's working folder, ./.tlupdate.x/"},
    };
}

} // namespace

// A hostile image changes nothing, inside the installation or outside it, and the script says
// why it refused. The cases run side by side: each run of the script starts some fifty
// programs, and a busy machine makes every start slow.
void TestUpdater::installScriptRefusesImage()
{
    struct Run
    {
        HostileImage image;
        QString base;
        QMap<QString, QByteArray> before;
        std::unique_ptr<QProcess> script;
    };
    std::vector<Run> runs;
    for (HostileImage& image : hostileImages()) {
        Run run;
        const QString base = tltest::freshDir("hostile-" + QString::number(runs.size()));
        const QString prefix = base + "/prefix";
        const QString outside = base + "/outside";
        const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
        QVERIFY2(!updaterDir.isEmpty(), image.name);
        QVERIFY2(QDir().mkpath(outside) && QDir().mkpath(prefix + "/share"), image.name);
        QVERIFY2(writeFile(outside + "/f", "sentinel"), image.name);
        if (!image.linkInPrefix.isEmpty())
            QVERIFY2(QFile::link(outside, prefix + "/" + image.linkInPrefix), image.name);
        for (TarMember& m : image.members) {
            m.name.replace("@OUT@", outside.toUtf8());
            m.link.replace("@OUT@", outside.toUtf8());
        }
        const QString imageFile = base + "/TLUpdater.dmg";
        QVERIFY2(writeFile(imageFile, tarImage(image.members)), image.name);
        run.before = snapshot(base);
        run.base = base;
        run.image = image;
        run.script = std::make_unique<QProcess>();
        run.script->start("/bin/sh", QStringList {updaterDir + "/TLUpdater.sh", imageFile});
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        const char* name = run.image.name;
        QVERIFY2(run.script->waitForFinished(tltest::kLongWaitMs) && run.script->exitStatus() == QProcess::NormalExit,
            name);
        const int status = run.script->exitCode();
        const QString messages = QString::fromUtf8(run.script->readAllStandardError());
        const QString message = run.image.message;
        QVERIFY2(snapshot(run.base) == run.before, name);
        QVERIFY2(status == 1, qPrintable(QString("%1: %2: %3").arg(name).arg(status).arg(messages)));
        QVERIFY2(messages.contains(message), qPrintable(QString(name) + ": " + messages));
        QVERIFY2(messages.contains("nothing was installed") || message == "is not a readable archive",
            qPrintable(QString(name) + ": " + messages));
    }
}

// A file that cannot be put in place halfway through: the files placed go, the replaced ones come
// back and the folders made are removed again, so the installation is as it was, byte for byte.
void TestUpdater::installScriptUndoesFailedInstallation()
{
    const QString prefix = tltest::freshDir("undo");
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    const QString locked = prefix + "/zz";
    QVERIFY(QDir().mkpath(locked));
    // zz cannot take a file: a read-only file system for the superuser, a read-only folder for others.
    TmpfsMount unlock(locked);
    if (::geteuid() == 0) {
        if (!unlock.mount("ro,size=16k"))
            QSKIP("no tmpfs can be mounted here");
    } else {
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QByteArray image = tarImage({{"bin/Tunelance", '0', programPrinting("1.0.0.21")},
        {"lib/tunelance/plugins/new/a.so", '0', "new"}, {"zz/file", '0', "blocked"}});
    const QString imageFile = tltest::freshDir("undo-image") + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, image));
    const QMap<QString, QByteArray> before = snapshot(prefix);

    const ScriptResult result = runScript(updaterDir + "/TLUpdater.sh", QStringList {imageFile});
    QCOMPARE(snapshot(prefix), before);
    QCOMPARE(result.status, 3);
    QVERIFY2(result.messages.contains("could not install " + locked + "/file")
            && result.messages.contains("the installation was undone and the previous version is unchanged"),
        qPrintable(result.messages));
}

void TestUpdater::interruptedInstallationIsUndoneNextRun_data()
{
    QTest::addColumn<QString>("held"); // the file whose placing is held, once its old version is set aside
    QTest::newRow("between two files") << "share/tunelance/z.dat";
    // The installation has no program then, yet it is one: the next run must still undo it.
    QTest::newRow("the program set aside") << "bin/Tunelance";
}

// The script killed (-9) midway leaves a mixed installation: new files beside a file it set
// aside. The next run of the script, even one that installs nothing, puts the previous version
// back before anything else.
void TestUpdater::interruptedInstallationIsUndoneNextRun()
{
    QFETCH(QString, held);
    const QString base = tltest::freshDir("killed");
    const QString prefix = base + "/prefix";
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    QVERIFY(QDir().mkpath(prefix + "/share/tunelance"));
    QVERIFY(writeFile(prefix + "/share/tunelance/z.dat", "old data"));
    const QMap<QString, QByteArray> before = snapshot(prefix);
    const QString imageFile = base + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile,
        tarImage({{"bin/Tunelance", '0', programPrinting("1.0.0.21")},
            {"lib/tunelance/plugins/a.so", '0', "new plugin"}, {"share/tunelance/z.dat", '0', "new data"}})));
    // An "mv" in front of the real one: the move that would put the held file in place writes its
    // process id and waits there for ever, with the files before it replaced and its old version
    // set aside.
    const QString tools = base + "/tools";
    const QString marker = base + "/held";
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(writeFile(tools + "/mv",
        "#!/bin/sh\nfor a; do last=$a; done\ncase $last in\n*/" + held.toUtf8()
            + ")\n  if [ \"$2\" != \"${2%/new/" + held.toUtf8() + "}\" ]; then echo $$ > '" + marker.toUtf8()
            + "'; exec tail -f /dev/null; fi ;;\nesac\nexec /bin/mv \"$@\"\n"));
    QVERIFY(QFile::setPermissions(tools + "/mv", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + ":" + env.value("PATH"));
    script.setProcessEnvironment(env);
    script.start("/bin/sh", QStringList {updaterDir + "/TLUpdater.sh", imageFile});
    QVERIFY(script.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0 || script.state() == QProcess::NotRunning, tltest::kLongWaitMs);
    QVERIFY2(script.state() == QProcess::Running, qPrintable(QString::fromUtf8(script.readAllStandardError())));
    const qint64 holder = readAll(marker).trimmed().toLongLong();
    QVERIFY(holder > 0);
    ::kill(pid_t(script.processId()), SIGKILL);
    QVERIFY(script.waitForFinished(tltest::kLongWaitMs));
    ::kill(pid_t(holder), SIGKILL);
    QVERIFY2(!QFile::exists(prefix + "/" + held), "the kill did not land while the held file was set aside");

    const QString refused = base + "/refused.dmg";
    QVERIFY(writeFile(refused, tarImage({{"../outside", '0', "x"}})));
    const ScriptResult result = runScript(updaterDir + "/TLUpdater.sh", QStringList {refused});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.messages.contains("an interrupted installation was undone"), qPrintable(result.messages));
    QCOMPARE(snapshot(prefix), before);
}

// A working folder left in the installation holds a record that is read back from the disk: one
// the script did not write, or one naming files or folders outside the installation, is not
// followed whatever it says was done. It is set aside with a message, and the update goes on.
void TestUpdater::leftRecordNamingOutsideIsNotFollowed()
{
    struct Record
    {
        const char* name;
        bool ownForm;        // the record begins as the script's own records do
        const char* journal; // the record's file
        QString line;        // "@" stands for the folder outside
        const char* link;    // where a symbolic link to the folder outside is, below the installation
    };
    const Record records[] = {
        {"placed through ..", true, "placed", "../outside/victim", nullptr},
        {"placed by an absolute name", true, "placed", "@/victim", nullptr},
        {"set aside through ..", true, "saved", "../outside/victim", nullptr},
        {"folder made outside", true, "made", "@/empty", nullptr},
        {"folder made through ..", true, "made", "PREFIX/../outside/empty", nullptr},
        // As an earlier image could plant it: it names the program, which an undo would take away.
        {"record of another form", false, "placed", "bin/Tunelance", nullptr},
        {"placed through a link", true, "placed", "share/link/victim", "share/link"},
        {"set aside through a link", true, "saved", "share/link/victim", "share/link"},
        {"folder made through a link", true, "made", "PREFIX/share/link/empty", "share/link"},
        // The copy to bring back lies outside: bringing it back would take the user's file away.
        {"copy behind a link in the record", true, "saved", "share/victim", ".tlupdate.AbCdEf/old/share"},
    };
    struct Run
    {
        const Record* record;
        QString prefix;
        QString outside;
        QString left;
        QString script;
        QString image;
        QMap<QString, QByteArray> outsideBefore;
        QMap<QString, QByteArray> recordBefore;
        std::unique_ptr<QProcess> process;
    };
    // The runs go side by side: each run of the script starts some fifty programs.
    const auto startAll = [](std::vector<Run>& runs) {
        for (Run& run : runs) {
            run.process = std::make_unique<QProcess>();
            run.process->start("/bin/sh", QStringList {run.script, run.image});
        }
    };
    const auto result = [](Run& run) {
        ScriptResult out;
        if (run.process->waitForFinished(tltest::kLongWaitMs) && run.process->exitStatus() == QProcess::NormalExit)
            out.status = run.process->exitCode();
        out.messages = QString::fromUtf8(run.process->readAllStandardError());
        return out;
    };
    std::vector<Run> runs;
    for (const Record& record : records) {
        Run run;
        run.record = &record;
        const QString base = tltest::freshDir("leftrecord-" + QString::number(runs.size()));
        run.prefix = base + "/prefix";
        run.outside = base + "/outside";
        const QString updaterDir = makeInstallation(run.prefix, "1.0.0.20");
        QVERIFY2(!updaterDir.isEmpty(), record.name);
        run.script = updaterDir + "/TLUpdater.sh";
        QVERIFY(QDir().mkpath(run.outside + "/empty"));
        QVERIFY(writeFile(run.outside + "/victim", "the user's file"));
        // As a killed installation leaves it.
        run.left = run.prefix + "/.tlupdate.AbCdEf";
        QVERIFY(QDir().mkpath(run.left + "/old") && QDir().mkpath(run.left + "/new"));
        // Where the line leads from old/: what a set-aside line would move back over the victim.
        const bool linkInRecord = record.link && QByteArray(record.link).startsWith(".tlupdate");
        if (QLatin1String(record.journal) == QLatin1String("saved") && !linkInRecord) {
            const QString planted = QDir::cleanPath(run.left + "/old/" + record.line);
            QVERIFY(QDir().mkpath(QFileInfo(planted).path()) && writeFile(planted, "planted"));
        }
        if (record.link) {
            QVERIFY(QDir().mkpath(QFileInfo(run.prefix + "/" + record.link).path()));
            QVERIFY(QFile::link(run.outside, run.prefix + "/" + record.link));
        }
        for (const char* name : {"placed", "saved", "made"})
            QVERIFY(writeFile(run.left + "/" + name, ""));
        // A process id no process has.
        QVERIFY(writeFile(run.left + "/pid", "2147483646\n"));
        if (record.ownForm) {
            QVERIFY(writeFile(run.left + "/record",
                "TLUpdater.sh installation record 1\n" + QDir(run.prefix).canonicalPath().toUtf8() + "\n"));
        }
        const QString resolved
            = QString(record.line).replace("@", run.outside).replace("PREFIX", QDir(run.prefix).canonicalPath());
        QVERIFY(writeFile(run.left + "/" + record.journal, resolved.toUtf8() + "\n"));
        // The image holds no program: the one installed must stay.
        run.image = base + "/TLUpdater.dmg";
        QVERIFY(writeFile(run.image, tarImage({{"share/tunelance/notes.txt", '0', "new notes"}})));
        run.outsideBefore = snapshot(run.outside);
        run.recordBefore = snapshot(run.left);
        runs.push_back(std::move(run));
    }

    startAll(runs);
    for (Run& run : runs) {
        const char* name = run.record->name;
        const ScriptResult first = result(run);
        const QString said = QString("%1: %2: %3").arg(name).arg(first.status).arg(first.messages);
        QVERIFY2(first.status == 0, qPrintable(said));
        QVERIFY2(first.messages.contains(run.left + " holds no installation record of this script")
                && first.messages.contains("set aside as " + run.prefix + "/.tlupdate-aside.AbCdEf"),
            qPrintable(said));
        QVERIFY2(!first.messages.contains("undone"), qPrintable(said));
        QVERIFY2(snapshot(run.outside) == run.outsideBefore, name);
        QVERIFY2(runProgram(run.prefix + "/bin/Tunelance") == QString("1.0.0.20"), name);
        QVERIFY2(readAll(run.prefix + "/share/tunelance/notes.txt") == QByteArray("new notes"), name);
        QVERIFY2(!QFileInfo::exists(run.left), name);
        QVERIFY2(snapshot(run.prefix + "/.tlupdate-aside.AbCdEf") == run.recordBefore, name);
    }
    // Set aside, it stays out of the way of the next update.
    startAll(runs);
    for (Run& run : runs) {
        const ScriptResult next = result(run);
        QVERIFY2(next.status == 0 && next.messages.isEmpty(), qPrintable(QString(run.record->name) + ": " + next.messages));
        QVERIFY2(runProgram(run.prefix + "/bin/Tunelance") == QString("1.0.0.20"), run.record->name);
    }
}

void TestUpdater::leftRecordIsFollowedByWholeLines_data()
{
    QTest::addColumn<QByteArray>("saved");    // the journal of the files set aside, as left
    QTest::addColumn<QStringList>("copies");  // the copies set aside, below old/
    QTest::addColumn<bool>("blockA");         // share/a.dat is a folder with a file in it
    QTest::addColumn<QStringList>("missing"); // what the run names as missing, kept with the record

    // A full disk cut the line of b.dat short; b.dat was never set aside.
    QTest::newRow("last line cut short") << QByteArray("share/a.dat\nshare/b") << QStringList {"share/a.dat"} << false
                                         << QStringList {};
    // A line without its line feed is not followed, even when it reads like a whole name; the
    // copy it would have brought back stays, and the run says so.
    QTest::newRow("last line without its line feed")
        << QByteArray("share/a.dat\nshare/b.dat") << QStringList {"share/a.dat", "share/b.dat"} << false
        << QStringList {"share/b.dat"};
    QTest::newRow("a copy cannot go back") << QByteArray("share/a.dat\n") << QStringList {"share/a.dat"} << true
                                           << QStringList {"share/a.dat"};
}

// A record left by an installation that ended midway is followed by its whole lines only. The
// undo puts every copy back, or names each one it could not put back and keeps it with the
// record; only then does it say that the previous version is back.
void TestUpdater::leftRecordIsFollowedByWholeLines()
{
    QFETCH(QByteArray, saved);
    QFETCH(QStringList, copies);
    QFETCH(bool, blockA);
    QFETCH(QStringList, missing);
    const QString base = tltest::freshDir("wholelines");
    const QString prefix = base + "/prefix";
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    const QString canonical = QDir(prefix).canonicalPath();
    QVERIFY(QDir().mkpath(prefix + "/share"));
    // a.dat was replaced: its new version is in place and the old one set aside; b.dat was not
    // reached.
    if (!copies.contains("share/b.dat"))
        QVERIFY(writeFile(prefix + "/share/b.dat", "old b"));
    if (blockA)
        QVERIFY(QDir().mkpath(prefix + "/share/a.dat") && writeFile(prefix + "/share/a.dat/in-the-way", "x"));
    else
        QVERIFY(writeFile(prefix + "/share/a.dat", "new a"));
    const QString left = prefix + "/.tlupdate.AbCdEf";
    QVERIFY(QDir().mkpath(left + "/old/share") && QDir().mkpath(left + "/new/share"));
    QVERIFY(writeFile(left + "/new/share/b.dat", "new b"));
    for (const QString& copy : copies)
        QVERIFY(writeFile(left + "/old/" + copy, "old " + QFileInfo(copy).baseName().toUtf8()));
    QVERIFY(writeFile(left + "/pid", "2147483646\n"));
    QVERIFY(writeFile(left + "/record", "TLUpdater.sh installation record 1\n" + canonical.toUtf8() + "\n"));
    QVERIFY(writeFile(left + "/placed", blockA ? "" : "share/a.dat\n"));
    QVERIFY(writeFile(left + "/saved", saved));
    QVERIFY(writeFile(left + "/made", ""));
    QMap<QString, QByteArray> keptBefore;
    for (const QString& rel : missing)
        keptBefore.insert(rel, readAll(left + "/old/" + rel));

    const QString refused = base + "/refused.dmg";
    QVERIFY(writeFile(refused, tarImage({{"../outside", '0', "x"}})));
    const ScriptResult result = runScript(updaterDir + "/TLUpdater.sh", QStringList {refused});
    if (missing.isEmpty()) {
        QCOMPARE(result.status, 1);
        QVERIFY2(result.messages.contains("an interrupted installation was undone and the previous version is back"),
            qPrintable(result.messages));
        QCOMPARE(readAll(prefix + "/share/a.dat"), QByteArray("old a"));
        QCOMPARE(readAll(prefix + "/share/b.dat"), QByteArray("old b"));
        QVERIFY(!QFileInfo::exists(left));
        return;
    }
    QCOMPARE(result.status, 4);
    QVERIFY2(!result.messages.contains("the previous version is back"), qPrintable(result.messages));
    for (const QString& rel : missing) {
        QVERIFY2(result.messages.contains("the previous version of " + canonical + "/" + rel
                     + " is missing there; it is kept as " + canonical + "/.tlupdate.AbCdEf/old/" + rel),
            qPrintable(result.messages));
        QCOMPARE(readAll(left + "/old/" + rel), keptBefore.value(rel));
    }
    QVERIFY2(result.messages.contains("nothing was installed") || result.messages.contains("could not be undone"),
        qPrintable(result.messages));
}

void TestUpdater::removeListNeverPassesLink_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("file through a link") << "share/link/victim";
    QTest::newRow("folder through a link") << "share/link/empty/";
    QTest::newRow("folder further through a link") << "share/link/empty/sub/";
    QTest::newRow("the link as a folder") << "share/link/";
}

// The list of what a rollback removes never reaches through a symbolic link in the installation:
// such a list is refused before anything changes, inside the installation or outside it.
void TestUpdater::removeListNeverPassesLink()
{
    QFETCH(QString, line);
    const QString base = tltest::freshDir("removelink");
    const QString prefix = base + "/prefix";
    const QString outside = base + "/outside";
    const QString updaterDir = makeInstallation(prefix, "1.0.0.21");
    QVERIFY(!updaterDir.isEmpty());
    QVERIFY(QDir().mkpath(prefix + "/share") && QDir().mkpath(outside + "/empty/sub"));
    QVERIFY(writeFile(outside + "/victim", "the user's file"));
    QVERIFY(QFile::link(outside, prefix + "/share/link"));
    const QString list = base + "/added";
    QVERIFY(writeFile(list, line.toUtf8() + "\n"));
    const QString imageFile = base + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, tarImage({{"bin/Tunelance", '0', programPrinting("1.0.0.20")}})));
    const QMap<QString, QByteArray> before = snapshot(base);

    const ScriptResult result
        = runScript(updaterDir + "/TLUpdater.sh", QStringList {"--no-keep", "--remove", list, imageFile});
    QCOMPARE(snapshot(base), before);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.messages.contains("on the list of files to remove, cannot be removed: "
                 + QDir(prefix).canonicalPath() + "/share/link is a symbolic link")
            && result.messages.contains("nothing was installed"),
        qPrintable(result.messages));
}

void TestUpdater::diskFillsDuringInstallation_data()
{
    QTest::addColumn<QString>("program");   // the program that fills the disk when it is called...
    QTest::addColumn<QString>("arguments"); // ...with arguments that match this shell pattern
    QTest::addColumn<bool>("installs");     // every file is in place when the disk fills

    const QStringList names = pageCrossingNames();
    // The journal's first line goes into an empty page: nothing of it is written.
    QTest::newRow("the first file") << "mv" << "*/old/bin/Tunelance" << false;
    // The first file's line that runs over the end of a page is cut short.
    QTest::newRow("the middle") << "mv" << "*/old/" + names.at(18) << false;
    QTest::newRow("the journal's last line") << "mv" << "*/old/" + names.at(38) << false;
    QTest::newRow("the rollback copy") << "tar" << "-czf*" << true;
    QTest::newRow("the image's copy") << "cp" << "*" << true;
    QTest::newRow("the list of what was added") << "sort" << "*/saved" << true;
}

// Update 3 over 2 (which 1 had before it) on a small disk that fills up at one step of the
// installation. Until every file is in place the installation is undone, the files are 2's again
// byte for byte and nothing is left for the next run to undo. After that, 3 stays installed and
// no rollback copy is kept: the one kept before, of 1, is gone too, so Rollback has nothing to
// install and says so instead of putting 1's files over 3's.
void TestUpdater::diskFillsDuringInstallation()
{
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(bool, installs);
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    const QString base = tltest::freshDir("fulldisk");
    const QString disk = base + "/disk";
    QVERIFY(QDir().mkpath(disk));
    TmpfsMount mount(disk);
    if (!mount.mount("size=8m"))
        QSKIP("no tmpfs can be mounted here");
    const QString prefix = disk + "/prefix";
    const QString updaterDir = makeInstallation(prefix, "2");
    QVERIFY(!updaterDir.isEmpty());
    const QStringList names = pageCrossingNames();
    const auto version = [&names](const QByteArray& v) {
        QHash<QString, QByteArray> files {{"bin/Tunelance", programPrinting(v)}};
        for (const QString& name : names)
            files.insert(name, v + " " + name.left(20).toUtf8() + "\n");
        return files;
    };
    const QHash<QString, QByteArray> two = version("2");
    // 3 also adds a file, placed after all the others: the list of what it added is not empty.
    QHash<QString, QByteArray> three = version("3");
    three.insert("share/zz-added.dat", "added by 3");
    for (auto it = two.begin(); it != two.end(); ++it) {
        QVERIFY(QDir().mkpath(QFileInfo(prefix + "/" + it.key()).path()));
        QVERIFY(writeFile(prefix + "/" + it.key(), it.value()));
    }
    // What the update to 2 kept for a rollback: 1's files, 2's image, and nothing added.
    const QByteArray oneFiles = makeArchive(tltest::freshDir("fulldisk-1"), version("1"));
    const QByteArray twoImage = makeArchive(tltest::freshDir("fulldisk-2"), two);
    QVERIFY(!oneFiles.isEmpty() && !twoImage.isEmpty());
    QVERIFY(writeFile(updaterDir + "/TLUpdater.dmg.old", oneFiles));
    QVERIFY(writeFile(updaterDir + "/TLUpdater.dmg", twoImage));
    QVERIFY(writeFile(updaterDir + "/TLUpdater.dmg.added", ""));
    const QString imageFile = base + "/3.dmg";
    QVERIFY(writeFile(imageFile, makeArchive(tltest::freshDir("fulldisk-3"), three)));
    const QString tools = base + "/tools";
    const QString filler = disk + "/filler";
    const QString fired = base + "/fired";
    QVERIFY(writeDiskFiller(tools, program, arguments, filler, fired));
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("2"));
    const QMap<QString, QByteArray> before = snapshot(prefix);

    const ScriptResult first = runScript(updaterDir + "/TLUpdater.sh", QStringList {imageFile}, tools);
    QVERIFY2(QFileInfo::exists(fired), qPrintable(first.messages));
    QVERIFY(QFile::remove(filler));
    const QStringList leftovers = QDir(prefix).entryList(QStringList {".tlupdate*"}, QDir::AllEntries | QDir::Hidden);
    const QString said = QString("%1: %2").arg(first.status).arg(first.messages);
    if (!installs) {
        // Run again, with room on the disk: whatever is left is undone first.
        const QString refused = base + "/refused.dmg";
        QVERIFY(writeFile(refused, tarImage({{"../outside", '0', "x"}})));
        const ScriptResult next = runScript(updaterDir + "/TLUpdater.sh", QStringList {refused});
        const QString difference = snapshotDifference(before, snapshot(prefix));
        QVERIFY2(difference.isEmpty(), qPrintable(difference + "; " + said + "; then " + next.messages));
        QVERIFY2(first.status == 3
                && first.messages.contains("the installation was undone and the previous version is unchanged"),
            qPrintable(said));
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ') + ": " + said));
        QVERIFY2(next.status == 1 && !next.messages.contains("interrupted"), qPrintable(next.messages));
        QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {"prefix"});
        return;
    }
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ') + ": " + said));
    QVERIFY2(first.status == 0 && first.messages.contains("the previous version could not be kept"), qPrintable(said));
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("3"));
    const QMap<QString, QByteArray> installed = snapshot(prefix);
    for (auto it = three.begin(); it != three.end(); ++it)
        QCOMPARE(installed.value("/" + it.key()), "file " + it.value());

    ScriptedUpdater updater(QStringList {"3", "def"}, "http://127.0.0.1:9", updaterDir);
    buttonNamed(updater.mainDialog(), "Rollback")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!updater.keys().isEmpty(), tltest::kLongWaitMs);
    QVERIFY(scriptsEnded(updater));
    const QString difference = snapshotDifference(installed, snapshot(prefix));
    QVERIFY2(difference.isEmpty(),
        qPrintable(updater.keys().join(' ') + ": " + difference + "; the program says "
            + runProgram(prefix + "/bin/Tunelance")));
    QCOMPARE(updater.keys(), QStringList {"error3"});
    QCOMPARE(updater.errorDetail(), QString("1"));
    QVERIFY(!QFileInfo::exists(updaterDir + "/TLUpdater.dmg.old"));
}

// Files of the image are installed without the set-user-ID, set-group-ID and sticky bits, and
// not writable by others, whatever the image's members say.
void TestUpdater::installedFilesLoseSpecialBits()
{
    const QString prefix = tltest::freshDir("modes");
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    TarMember program {"bin/Tunelance", '0', programPrinting("1.0.0.21")};
    program.mode = 04755;
    TarMember group {"bin/helper", '0', "#!/bin/sh\n"};
    group.mode = 02777;
    TarMember sticky {"share/tunelance/data", '0', "data"};
    sticky.mode = 01666;
    const QString imageFile = tltest::freshDir("modes-image") + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, tarImage({program, group, sticky})));
    const ScriptResult result = runScript(updaterDir + "/TLUpdater.sh", QStringList {imageFile});
    QVERIFY2(result.status == 0, qPrintable(result.messages));
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.21"));
    for (const char* rel : {"bin/Tunelance", "bin/helper", "share/tunelance/data"}) {
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(prefix + "/" + rel).constData(), &st) == 0);
        QVERIFY2((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWOTH)) == 0,
            qPrintable(QStringLiteral("%1: %2").arg(rel).arg(st.st_mode & 07777, 0, 8)));
    }
}

// An installation the system's package manager made is its to update: the script says so and
// changes nothing.
void TestUpdater::packagedInstallationIsRefused()
{
    const QString base = tltest::freshDir("packaged");
    const QString prefix = base + "/prefix";
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    // The package database, as dpkg-query answers for a file of an installed package.
    const QString tools = base + "/tools";
    QVERIFY(QDir().mkpath(tools));
    QVERIFY(writeFile(tools + "/dpkg-query", "#!/bin/sh\n[ \"$1\" = -S ] && echo \"tunelance: $2\"\n"));
    QVERIFY(QFile::setPermissions(tools + "/dpkg-query", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString imageFile = base + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, tarImage({{"bin/Tunelance", '0', programPrinting("1.0.0.21")}})));
    const QMap<QString, QByteArray> before = snapshot(prefix);
    const ScriptResult result = runScript(updaterDir + "/TLUpdater.sh", QStringList {imageFile}, tools);
    QCOMPARE(result.status, 1);
    QVERIFY2(result.messages.contains("installed by the system's package manager (package tunelance), which updates it")
            && result.messages.contains("nothing was installed"),
        qPrintable(result.messages));
    QCOMPARE(snapshot(prefix), before);
}

// An image larger than the free space of the installation's file system is refused before it is
// unpacked there, and the installation is left as it was.
void TestUpdater::installScriptRefusesImageLargerThanFreeSpace()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    const QString prefix = tltest::freshDir("small");
    TmpfsMount small(prefix);
    if (!small.mount("size=256k"))
        QSKIP("no tmpfs can be mounted here");
    const QString updaterDir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!updaterDir.isEmpty());
    // Two megabytes of zeros pack into a few kilobytes.
    const QString imageFile = tltest::freshDir("small-image") + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile,
        tarImage({{"bin/Tunelance", '0', programPrinting("1.0.0.21")},
            {"share/tunelance/big.bin", '0', QByteArray(2 * 1024 * 1024, '\0')}})));
    QVERIFY(QFileInfo(imageFile).size() < 64 * 1024);
    const QMap<QString, QByteArray> before = snapshot(prefix);

    const ScriptResult result = runScript(updaterDir + "/TLUpdater.sh", QStringList {imageFile});
    QCOMPARE(snapshot(prefix), before);
    QCOMPARE(result.status, 2);
    QVERIFY2(result.messages.contains("the update needs") && result.messages.contains("nothing was installed"),
        qPrintable(result.messages));
}

// The build folder holds the script beside the updater, as an installation does; there, where
// no installation lies two folders up, it refuses instead of writing anywhere.
void TestUpdater::buildFolderHoldsScript()
{
    const QString script = QFileInfo(QStringLiteral(TLU_EXECUTABLE)).absolutePath() + "/TLUpdater.sh";
    QVERIFY2(QFileInfo(script).isExecutable(), qPrintable(script));
    QCOMPARE(readAll(script), readAll(QStringLiteral(TLU_INSTALL_SCRIPT)));
    const QString imageFile = tltest::freshDir("build-image") + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, tarImage({{"bin/Tunelance", '0', programPrinting("9")}})));
    const QString twoUp = QDir::cleanPath(QFileInfo(script).absolutePath() + "/../..");
    if (QFileInfo::exists(twoUp + "/bin/Tunelance"))
        QSKIP("this build folder lies inside an installation");
    const QMap<QString, QByteArray> before = snapshot(twoUp + "/bin");
    const ScriptResult result = runScript(script, QStringList {imageFile});
    QCOMPARE(result.status, 1);
    QVERIFY2(result.messages.contains("is not the folder of an installed Tunelance"), qPrintable(result.messages));
    QCOMPARE(snapshot(twoUp + "/bin"), before);
}

void TestUpdater::installEndsWithTheScript_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("installed") << 0 << false;
    QTest::newRow("installed, cancelled meanwhile") << 0 << true;
    QTest::newRow("failed") << 3 << false;
    QTest::newRow("failed, cancelled meanwhile") << 3 << true;
}

// The run waits for the installation script, however long it takes and whether or not the
// pacifier was cancelled: success ends the run, failure is shown with the script's message.
void TestUpdater::installEndsWithTheScript()
{
    QFETCH(int, status);
    QFETCH(bool, cancel);
    const QString dir = tltest::freshDir("held");
    // The script waits, reading the pipe "go", until the test writes its exit status there.
    QVERIFY(::mkfifo(QFile::encodeName(dir + "/go").constData(), 0600) == 0);
    QVERIFY(writeFile(dir + "/TLUpdater.sh",
        "#!/bin/sh\nd=$(dirname \"$0\")\n: > \"$d/started\"\nstatus=$(cat \"$d/go\")\n"
        "echo 'TLUpdater.sh: held and let go' >&2\nexit $status\n"));
    LocalHttpServer server;
    serveRelease(server, makeImage());
    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), dir);
    updater.answer = installAnswer;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + "/started"), tltest::kLongWaitMs);
    QProgressDialog* progress = updater.progressDialog();
    QCOMPARE(progress->labelText(), QString("implementing updates"));
    if (cancel) {
        buttonNamed(progress, "Cancel")->click();
        QVERIFY(!progress->isVisible());
        QVERIFY(!updater.mainDialog() || !updater.mainDialog()->isVisible());
    } else {
        // The pacifier counts to its last step and holds there while the script runs.
        QTRY_COMPARE_WITH_TIMEOUT(progress->value(), progress->maximum() - 1, tltest::kLongWaitMs);
        QVERIFY(progress->isVisible());
    }
    QCOMPARE(updater.ended, 0);
    QVERIFY(!scriptsEnded(updater));

    QVERIFY(writeFile(dir + "/go", QByteArray::number(status)));
    QTRY_VERIFY_WITH_TIMEOUT(
        scriptsEnded(updater) && (updater.ended == 1 || updater.boxes.size() == 3), tltest::kLongWaitMs);
    QVERIFY(!progress->isVisible());
    if (status == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(updater.ended, 1, tltest::kLongWaitMs);
        QCOMPARE(updater.keys(), (QStringList {"new", "downloaded"}));
        return;
    }
    QCOMPARE(updater.keys(), (QStringList {"new", "downloaded", "error"}));
    QCOMPARE(updater.errorDetail(), QString("The installation failed (status 3): TLUpdater.sh: held and let go"));
    QVERIFY(updater.mainDialog()->isVisible());
    QCOMPARE(updater.ended, 0);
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
    // A short stall limit where the stall is the point: the drip's 20 ms bytes come nowhere near
    // the bytes it asks for, however fast or slow the machine. Elsewhere a busy machine's pauses
    // must not pass for a stall.
    updater.setTransferLimits(kind == QLatin1String("large") ? image.size() / 2 : qint64(1) << 31,
        kind == QLatin1String("drip") ? 300 : tltest::kLongWaitMs);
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

// The update folder on a file system that fills up during the download: "error" with the
// reason, the image stored before stays byte for byte, and no part of the new one is left.
void TestUpdater::downloadToFullFolderKeepsStoredImage()
{
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    const QString folder = QFileInfo(storedImagePath()).path();
    QVERIFY(QDir().mkpath(folder));
    TmpfsMount small(folder);
    if (!small.mount("size=64k"))
        QSKIP("no tmpfs can be mounted here");
    QVERIFY(writeFile(storedImagePath(), "earlier image"));
    QByteArray image(512 * 1024, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 131 + (i >> 9));
    LocalHttpServer server;
    server.serve(kVersionPath, "1.0.0.21\n");
    server.serve(imagePath("1.0.0.21"), image);
    server.serve(imagePath("1.0.0.21") + ".sha256", sha256Hex(image) + "  TLUpdater.dmg\n");
    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), tltest::freshDir("full"));
    updater.answer
        = [](const QString& key) { return key == QLatin1String("new") ? QMessageBox::Yes : QMessageBox::Close; };
    QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 2, tltest::kLongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(exchangeEnded(updater), tltest::kLongWaitMs);
    QCOMPARE(updater.keys(), (QStringList {"new", "error"}));
    QVERIFY2(updater.errorDetail().startsWith("Could not write"), qPrintable(updater.errorDetail()));
    QCOMPARE(readAll(storedImagePath()), QByteArray("earlier image"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {"TLUpdater.dmg"});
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

    ScriptedUpdater updater(QStringList {"1.0.0.20", "silence"}, server.baseUrl(), dir);
    updater.answer = [changeImage](const QString& key) {
        if (key == QLatin1String("downloaded") && changeImage)
            writeFile(storedImagePath(), "swapped after the download");
        return installAnswer(key);
    };
    QTRY_COMPARE_WITH_TIMEOUT(updater.boxes.size(), 3, tltest::kLongWaitMs);
    QCOMPARE(updater.keys(), (QStringList {"new", "downloaded", "error"}));
    QFETCH(QString, detailStart);
    QVERIFY2(updater.errorDetail().startsWith(detailStart), qPrintable(updater.errorDetail()));
    // Had the script been started, it has written ran.txt once it has ended.
    QTRY_VERIFY_WITH_TIMEOUT(scriptsEnded(updater), tltest::kLongWaitMs);
    QVERIFY2(!QFile::exists(dir + "/ran.txt"), "the script ran");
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
    // Swapping the names alone restores nothing: the kept image must install, else the names
    // go back and the script's message is shown.
    QTest::newRow("kept image cannot be installed")
        << QStringList {"TLUpdater.dmg", "TLUpdater.dmg.old"} << "error3"
        << "4\nThe installation failed (status 1): TLUpdater.sh: the update image "
        << QStringList {"TLUpdater.dmg", "TLUpdater.dmg.old"};
}

// Each failed step of the rollback has its own code, and leaves the installation as it was.
void TestUpdater::rollback()
{
    QFETCH(QStringList, after);
    QFETCH(QStringList, present);
    QFETCH(QString, key);
    QFETCH(QString, code);
    const QString prefix = tltest::freshDir("rollback");
    const QString dir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!dir.isEmpty());
    for (const QString& name : present)
        QVERIFY(writeFile(dir + "/" + name, name.toUtf8()));

    ScriptedUpdater updater(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9", dir);
    buttonNamed(updater.mainDialog(), "Rollback")->click();
    QTRY_COMPARE_WITH_TIMEOUT(updater.keys(), QStringList {key}, tltest::kLongWaitMs);
    QVERIFY(scriptsEnded(updater));
    QCOMPARE(QDir(dir).entryList(QStringList {"TLUpdater.dmg*"}, QDir::Files, QDir::Name), after);
    for (const QString& name : after)
        QCOMPARE(readAll(dir + "/" + name), name.toUtf8());
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.20"));
    QVERIFY(!updater.progressDialog()->isVisible());

    const QString text = updater.boxes.first().text;
    const QString start = "We have attempted to roll back to the previous build and have not been successful.<hr>"
                          "Please contact the <a href=\"https://www.tunelance.example/helpdesk/\">Help Desk</a>.<hr>"
                          "code: #"
        + code.toHtmlEscaped();
    QVERIFY2(text.startsWith(start) && text.endsWith(" / 185"), qPrintable(text));
    QVERIFY(updater.errorDetail().startsWith(code));
    QVERIFY(updater.mainDialog()->isVisible());
    QCOMPARE(updater.ended, 0);
}

// Update 1.0.0.21 over 1.0.0.20, roll back: the files are 1.0.0.20's again, byte for byte, the
// files and folders 1.0.0.21 added are gone, and the images are swapped; a second rollback has
// nothing kept and says so.
void TestUpdater::rollbackInstallsPreviousVersion()
{
    const QString prefix = tltest::freshDir("rollback-real");
    const QString dir = makeInstallation(prefix, "1.0.0.20");
    QVERIFY(!dir.isEmpty());
    QVERIFY(QDir().mkpath(prefix + "/share/tunelance"));
    QVERIFY(writeFile(prefix + "/share/tunelance/notes.txt", "old notes"));
    const QMap<QString, QByteArray> v1 = snapshot(prefix);
    // 1.0.0.21 also adds files, one of them in a folder of its own.
    const QByteArray image = makeArchive(tltest::freshDir("rollback-image"),
        {{"bin/Tunelance", programPrinting("1.0.0.21")}, {"share/tunelance/notes.txt", "new notes"},
            {"share/tunelance/added.txt", "added"}, {"lib/tunelance/plugins/extra/new.so", "plugin"}});
    QVERIFY(!image.isEmpty());
    const QString imageFile = tltest::freshDir("rollback-download") + "/TLUpdater.dmg";
    QVERIFY(writeFile(imageFile, image));
    const ScriptResult installed = runScript(dir + "/TLUpdater.sh", QStringList {imageFile});
    QVERIFY2(installed.status == 0, qPrintable(installed.messages));
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.21"));
    QCOMPARE(readAll(prefix + "/lib/tunelance/plugins/extra/new.so"), QByteArray("plugin"));
    const QByteArray previous = readAll(dir + "/TLUpdater.dmg.old");

    ScriptedUpdater updater(QStringList {"1.0.0.21", "def"}, "http://127.0.0.1:9", dir);
    buttonNamed(updater.mainDialog(), "Rollback")->click();
    QTRY_COMPARE_WITH_TIMEOUT(updater.keys(), QStringList {"done_undo"}, tltest::kLongWaitMs);
    QVERIFY(scriptsEnded(updater));
    QCOMPARE(updater.ended, 1);
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.20"));
    QMap<QString, QByteArray> now = snapshot(prefix);
    QCOMPARE(now.take("/lib/tunelance/TLUpdater.dmg"), "file " + previous);
    QCOMPARE(now.take("/lib/tunelance/TLUpdater.dmg.new"), "file " + image);
    QCOMPARE(now, v1);

    ScriptedUpdater again(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9", dir);
    buttonNamed(again.mainDialog(), "Rollback")->click();
    QTRY_COMPARE_WITH_TIMEOUT(again.keys(), QStringList {"error3"}, tltest::kLongWaitMs);
    QCOMPARE(again.errorDetail(), QString("1"));
    QCOMPARE(runProgram(prefix + "/bin/Tunelance"), QString("1.0.0.20"));
}

// The updater's log lines name the source file and line of each step, never the folder the
// program was built from.
void TestUpdater::logLinesNameNoSourceFolder()
{
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { lines << message; });
    {
        ScriptedUpdater updater(QStringList {"1.0.0.20", "def"}, "http://127.0.0.1:9", tltest::freshDir("log"));
        buttonNamed(updater.mainDialog(), "Rollback")->click(); // no images: "error3", code 1
        QCOMPARE(updater.keys(), QStringList {"error3"});
    }
    qInstallMessageHandler(previous);
    const QString sourceRoot = QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/../..");
    const QStringList named = lines.filter(QRegularExpression("^(!!! ERROR: )?TLUpdater_file\\.cpp \\d+ fileUndo:"));
    QVERIFY2(named.size() >= 2, qPrintable(lines.join('\n')));
    for (const QString& line : lines) {
        QVERIFY2(!line.contains(sourceRoot) && !line.contains("updater/src/"), qPrintable(line));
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
