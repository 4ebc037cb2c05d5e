// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/configfile.h"

#include "base/cglobals.h"
#include "equalizer/base/eqbuiltinpresets.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace {

QString gain(double v)
{
    if (std::fabs(v) < 0.005)
        v = 0.0; // never "-0.00"
    return QString::number(v, 'f', 2);
}

} // namespace

QString defaultConfigText(const QString& appDataPath)
{
    QString t;
    QTextStream out(&t);
    QString product = QStringLiteral("Tunelance");
    product.replace(QLatin1Char(' '), QStringLiteral("%20"));
    out << '[' << product << "]\n"
        << "AudioFilePath=" << appDataPath << "/audio\n"
        << "\n"
        << "tempo_default_unit=1\n"
        << "tuning_value=440\n"
        << "chordDetectionOn=1\n"
        << "autoplayonopen=1\n"
        << "waveformscroll=0\n"
        << "alwaysontop=0\n"
        << "custom_tempo_values=20 30 50 75 90\n"
        << "custom_zoom_values=0.1 0.5 1 5 10 50\n"
        << "performance_transcribe=0\n"
        << "\n"
        << "[EQPresets]\n"
        // The first two values carry a line feed of their own: an empty line follows each.
        << "Preset0=\\\"Reset\\\" 0 0 0 0 0 0 0 0 0\n\n"
        << "Preset1=\\\"Volume +5\\\" 5 5 5 5 5 5 5 5 5\n\n"
        << "Preset2=\\\"Volume +10\\\" 10 10 10 10 10 10 10 10 10\n"
        << "Preset3=\\\"Classical\\\" 10 7 5 3 0 3 5 7 0\n"
        << "Preset4=\\\"Rock\\\" 0 2 3 -1 -1 0 0 4 4\n"
        << "Preset5=\\\"Acoustic\\\" 0 2 0 0 0 0 0 2 2\n"
        << "Preset6=\\\"Vocal\\\" -2 2 6 6 -2 -2 -2 -2 -2\n"
        << "Preset7=\\\"Bass\\\" 15 10 8 6 0 -3 -6 -8 -8\n"
        << "\n"
        << "[EQProCategories]\n"
        << "CategoriesPicked=" << QString(18, QLatin1Char('1')) << "\n"
        << "\n"
        << "[EQProPresets]\n";
    for (int key = 0; key < kEqBuiltInPresetCount; ++key) {
        const EqBuiltInPreset& p = eqBuiltInPreset(key);
        EqBandCurve left, right;
        eqBuiltInPresetCurves(key, left, right);
        out << "Preset" << key << "=1 1 \\\"" << p.name << "\\\" " << QString::number(p.preamp, 'g', 6) << ' '
            << QString::number(p.preamp, 'g', 6);
        for (double v : left)
            out << ' ' << gain(v);
        for (double v : right)
            out << ' ' << gain(v);
        out << '\n';
    }
    out.flush();
    return t;
}

bool createDefaultConfig(const QString& path)
{
    qDebug() << "Path=" << path;
    QString appData;
    QString documents;
    getSystemDirectory(appData, QStandardPaths::AppDataLocation);
    getSystemDirectory(documents, QStandardPaths::DocumentsLocation);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot create the configuration file" << path << ":" << file.errorString();
        return false;
    }
    file.write(defaultConfigText(appData).toUtf8());
    if (!file.commit()) {
        qWarning() << "Cannot write the configuration file" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

namespace {

// The configuration file, as the messages about it name it.
const char kConfigWhat[] = "The configuration file with the equalizer presets";

} // namespace

bool initConfig(const std::function<QStringList(QSettings&)>& unreadableKeys)
{
    QString dir;
    getSystemDirectory(dir, QStandardPaths::AppDataLocation);
    g_csINIPath = QStringLiteral("%1/Tunelance.ini").arg(dir);
    const QString what = QLatin1String(kConfigWhat);
    if (QFileInfo::exists(g_csINIPath)) {
        // A file that is no settings text at all is kept beside it before the defaults take its
        // place: the user's presets are in it. Single lines that cannot be read are skipped.
        const QString problem = settingsContentProblem(g_csINIPath);
        if (!problem.isEmpty())
            setAsideUnreadable(g_csINIPath, what, problem);
        else
            skipUnreadableLines(g_csINIPath, what, unreadableKeys);
    }
    if (!QFileInfo::exists(g_csINIPath))
        createDefaultConfig(g_csINIPath);
    g_eq_settings = new QSettings(g_csINIPath, QSettings::IniFormat);
    // The file is UTF-8; without this Qt 5 reads its bytes as Latin-1.
    g_eq_settings->setIniCodec("UTF-8");
    watchSettingsWrites(*g_eq_settings, what);
    return true;
}

bool syncConfig()
{
    return !g_eq_settings || syncSettings(*g_eq_settings, QLatin1String(kConfigWhat));
}

QString settingsContentProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() > kMaxSettingsBytes)
        return QStringLiteral("it is %1 bytes long, far more than a settings file holds").arg(file.size());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    file.close();
    if (bytes.contains('\0'))
        return QStringLiteral("it holds binary data, not text");
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return QStringLiteral("it is not UTF-8 text");
    return QString();
}

QString settingsFileProblem(const QString& path)
{
    const QString problem = settingsContentProblem(path);
    if (!problem.isEmpty() || !QFileInfo::exists(path))
        return problem;
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("its content is not in the settings format");
    return QString();
}

namespace {

// A free name beside path for a copy of it: "<path>.unreadable-<UTC date and time>", with a
// count added when that is taken.
QString asideName(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddThh-mm-ss"));
    QString copy = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    return copy;
}

// Whether the settings reader takes text (one or more lines) without a format error.
bool readsAsSettings(const QByteArray& text)
{
    QTemporaryFile file;
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return true; // cannot be tried: taken as it is
    QSettings settings(file.fileName(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.allKeys();
    return settings.status() == QSettings::NoError;
}

// The line of lines (its index) that holds key "group/name" of the INI text, -1 when none does.
int lineOfKey(const QList<QByteArray>& lines, const QString& key)
{
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    const QByteArray group = key.left(qMax(slash, 0)).toUtf8();
    const QByteArray name = key.mid(slash + 1).toUtf8();
    QByteArray section;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.startsWith('[')) {
            const int end = line.indexOf(']');
            section = end > 0 ? line.mid(1, end - 1) : line.mid(1);
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq > 0 && section == group && line.left(eq).trimmed() == name)
            return i;
    }
    return -1;
}

// How a skipped line is named to the user: its number and its start.
QString skippedLineText(int index, const QByteArray& line)
{
    constexpr int kShown = 60;
    QString text = QString::fromUtf8(line).trimmed();
    if (text.size() > kShown)
        text = text.left(kShown) + QStringLiteral("...");
    return QStringLiteral("line %1 \"%2\"").arg(index + 1).arg(text);
}

} // namespace

QStringList skipUnreadableLines(
    const QString& path, const QString& what, const std::function<QStringList(QSettings&)>& unreadableKeys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    const QList<QByteArray> lines = bytes.split('\n');
    QSet<int> skip;
    if (!readsAsSettings(bytes)) {
        if (lines.size() > kMaxProbedLines) {
            setAsideUnreadable(path, what,
                QStringLiteral("it has %1 lines, and the settings reader rejects some of them").arg(lines.size()));
            return {};
        }
        for (int i = 0; i < lines.size(); ++i) {
            if (!readsAsSettings(lines.at(i) + '\n'))
                skip.insert(i);
        }
    }
    if (unreadableKeys) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        for (const QString& key : unreadableKeys(settings)) {
            const int i = lineOfKey(lines, key);
            if (i >= 0)
                skip.insert(i);
        }
    }
    if (skip.isEmpty())
        return {};
    QList<int> order = skip.values();
    std::sort(order.begin(), order.end());
    QStringList skipped;
    for (int i : qAsConst(order))
        skipped << skippedLineText(i, lines.at(i));
    // The notice names the first lines and counts the rest: a box of thousands of lines is no
    // message, and laying it out holds the start-up for minutes.
    constexpr int kNamed = 10;
    QStringList named = skipped.mid(0, kNamed);
    if (skipped.size() > kNamed)
        named << QStringLiteral("and %1 more").arg(skipped.size() - kNamed);

    // The file as it was is kept beside it, then written again without those lines, so the user
    // is told of them once and every later write of the file finds it in order.
    const QString copy = asideName(path);
    bool rewritten = false;
    if (QFile::copy(path, copy)) {
        QByteArray kept;
        for (int i = 0; i < lines.size(); ++i) {
            if (skip.contains(i))
                continue;
            kept += lines.at(i);
            if (i + 1 < lines.size())
                kept += '\n';
        }
        QSaveFile out(path);
        rewritten = out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size() && out.commit();
        if (!rewritten)
            QFile::remove(copy);
    }
    const QString list = named.join(QStringLiteral(", "));
    const QString head = skipped.size() == 1
        ? QStringLiteral("%1 (%2) has a line that cannot be read, which was skipped: %3.")
        : QStringLiteral("%1 (%2) has lines that cannot be read, which were skipped: %3.");
    QString text = head.arg(what, QDir::toNativeSeparators(path), list);
    if (rewritten)
        text += QStringLiteral(" The rest of the file is used; the file as it was is kept as %1.")
                    .arg(QDir::toNativeSeparators(copy));
    else
        text += QStringLiteral(" The rest of the file is used; the file could not be written again and was left as it is.");
    postUserNotice(text);
    return skipped;
}

QString unreadableNoticeText(const QString& path, const QString& what, const QString& problem, const QString& copy)
{
    if (copy.isEmpty()) {
        return QStringLiteral("%1 (%2) could not be read: %3. It could not be set aside either and was left as it "
                              "is; the program uses default settings for now.")
            .arg(what, QDir::toNativeSeparators(path), problem);
    }
    return QStringLiteral("%1 (%2) could not be read: %3. It was kept as %4, and the program starts with default "
                          "settings.")
        .arg(what, QDir::toNativeSeparators(path), problem, QDir::toNativeSeparators(copy));
}

QString setAsideUnreadable(const QString& path, const QString& what, const QString& problem)
{
    QString copy = asideName(path);
    if (!QFile::rename(path, copy))
        copy.clear();
    postUserNotice(unreadableNoticeText(path, what, problem, copy));
    return copy;
}

namespace {

struct NoticeQueue
{
    QMutex mutex;
    QStringList pending;
    std::function<void(const QString&)> receiver;
};

NoticeQueue& notices()
{
    static NoticeQueue queue;
    return queue;
}

} // namespace

void postUserNotice(const QString& text)
{
    qWarning().noquote() << text;
    NoticeQueue& q = notices();
    std::function<void(const QString&)> receiver;
    {
        QMutexLocker lock(&q.mutex);
        if (!q.receiver) {
            q.pending.append(text);
            return;
        }
        receiver = q.receiver;
    }
    receiver(text);
}

void setUserNoticeReceiver(std::function<void(const QString&)> receiver)
{
    NoticeQueue& q = notices();
    QStringList kept;
    {
        QMutexLocker lock(&q.mutex);
        q.receiver = receiver;
        if (receiver)
            kept.swap(q.pending);
    }
    for (const QString& text : qAsConst(kept))
        receiver(text);
}

QStringList pendingUserNotices()
{
    NoticeQueue& q = notices();
    QMutexLocker lock(&q.mutex);
    return q.pending;
}

bool trialWrite(const QString& path, qint64 bytes, QString* reason)
{
    const auto fail = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(folder)));
    if (info.exists() && !info.isWritable())
        return fail(QStringLiteral("the file is read-only"));
    QTemporaryFile trial(folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    if (!trial.open())
        return fail(trial.errorString());
    // Written straight to the descriptor: a short write is followed by the one that fails, so
    // the system's own reason is what comes back.
    const QByteArray chunk(64 * 1024, ' ');
    qint64 left = qMax<qint64>(bytes, 1);
    const int fd = trial.handle();
    while (left > 0) {
        const ssize_t n = ::write(fd, chunk.constData(), size_t(qMin<qint64>(left, chunk.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(
                n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing could be written"));
        left -= n;
    }
    if (::fsync(fd) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

QString writeFailureReason(const QString& path, qint64 bytes)
{
    QString reason;
    if (trialWrite(path, bytes, &reason))
        return QStringLiteral("the file could not be written");
    return reason;
}

QString saveFailedText(const QString& what, const QString& path, const QString& reason)
{
    return QStringLiteral("%1 could not be saved to %2: %3. The file was left as it was.")
        .arg(what, QDir::toNativeSeparators(path), reason);
}

namespace {

// The file at path as it is now, kept under a second name while something else replaces it, so
// that it can be put back. A second link to the same file when the system allows, else a copy.
class FileBeforeWrite
{
public:
    FileBeforeWrite(const QString& path, bool replacedWhole)
        : m_path(path)
        , m_kept(path + QStringLiteral(".before-write"))
    {
        QFile::remove(m_kept); // left by a run that ended between the two steps
        if (!QFileInfo(path).isFile())
            return;
        // A file written in place changes under every name it has: only a copy keeps it then.
        m_valid = (replacedWhole && ::link(QFile::encodeName(path).constData(), QFile::encodeName(m_kept).constData()) == 0)
            || QFile::copy(path, m_kept);
        m_existed = true;
    }
    ~FileBeforeWrite()
    {
        if (m_existed)
            QFile::remove(m_kept);
    }
    FileBeforeWrite(const FileBeforeWrite&) = delete;
    FileBeforeWrite& operator=(const FileBeforeWrite&) = delete;

    // Puts the file back as it was (removes it when there was none); false when that fails.
    bool restore()
    {
        if (!m_existed)
            return QFile::remove(m_path) || !QFileInfo::exists(m_path);
        if (!m_valid || ::rename(QFile::encodeName(m_kept).constData(), QFile::encodeName(m_path).constData()) != 0)
            return false;
        m_existed = false; // nothing left to remove
        return true;
    }

private:
    const QString m_path;
    const QString m_kept;
    bool m_existed = false;
    bool m_valid = false;
};

// Whether the user has been told of a failed write of path in this run; marks it told.
bool toldBefore(const QString& path)
{
    static QMutex toldLock;
    static QSet<QString> told;
    QMutexLocker lock(&toldLock);
    if (told.contains(path))
        return true;
    told.insert(path);
    return false;
}

} // namespace

bool syncSettings(QSettings& settings, const QString& what)
{
    const QString path = settings.fileName();
    qint64 written = 0;
    {
        FileBeforeWrite before(path, settings.isAtomicSyncRequired());
        settings.sync();
        if (settings.status() == QSettings::NoError) {
            written = QFileInfo(path).size();
            if (written <= kMaxSettingsBytes)
                return true;
            // The next start would refuse the file and set it aside: what it held is put back,
            // and the settings object reads that again.
            const bool restored = before.restore();
            settings.sync();
            qWarning() << "Settings file" << path << "would be" << written << "bytes long; "
                       << (restored ? "the earlier file was put back" : "the earlier file could not be put back");
            if (toldBefore(path))
                return false;
            const QString reason
                = QStringLiteral("it would be %1 bytes long, more than the %2 MB a settings file may hold")
                      .arg(written)
                      .arg(kMaxSettingsBytes >> 20);
            postUserNotice(restored ? saveFailedText(what, path, reason)
                                    : QStringLiteral("%1 could not be saved to %2: %3, and the earlier file could "
                                                     "not be put back.")
                                          .arg(what, QDir::toNativeSeparators(path), reason));
            return false;
        }
    }
    // The settings object keeps its error once it has one (a later write that succeeds does not
    // clear it), so each file is reported once in a run.
    if (toldBefore(path))
        return false;
    // The settings object does not say why: a trial write beside the file does.
    postUserNotice(saveFailedText(what, path, writeFailureReason(path, QFileInfo(path).size() + 4096)));
    return false;
}

namespace {

class SettingsWriteWatch : public QObject
{
public:
    SettingsWriteWatch(QSettings& settings, const QString& what)
        : QObject(&settings)
        , m_what(what)
    { }

    // The settings object's own deferred write comes as this event; writing here first leaves
    // it nothing to do.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            syncSettings(*static_cast<QSettings*>(watched), m_what);
        return false;
    }

private:
    const QString m_what;
};

} // namespace

void watchSettingsWrites(QSettings& settings, const QString& what)
{
    const QString name = QStringLiteral("settingsWriteWatch");
    if (settings.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return; // watched already
    auto* watch = new SettingsWriteWatch(settings, what);
    watch->setObjectName(name);
    settings.installEventFilter(watch);
}
