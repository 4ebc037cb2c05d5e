// SPDX-License-Identifier: GPL-3.0-or-later
#include "testenv.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QMetaMethod>

#include <cstdio>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tltest {
namespace {

// Gives a test process a throwaway home under /tmp and runs its test functions, whole or split
// into parts. isolateEnvironment() has to come first: it fills g_home, on which privateHome(),
// freshDir() and HomeIsAFile build their paths, and registers the exit handler that deletes the
// tree. execPart() then picks the functions to run and hands their names to QTest.
std::string g_home;

void removeHome()
{
    if (!g_home.empty())
        QDir(QString::fromStdString(g_home)).removeRecursively();
}

void setDir(const char* var, const std::string& path)
{
    ::mkdir(path.c_str(), 0700);
    ::setenv(var, path.c_str(), 1);
}

} // namespace

void isolateEnvironment()
{
    if (!g_home.empty())
        return;
    char tmpl[] = "/tmp/tunelance-test-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (!dir) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_home = dir;
    ::setenv("HOME", dir, 1);
    setDir("XDG_CONFIG_HOME", g_home + "/.config");
    // mkdir makes one level at a time, so .local has to exist before .local/share; the second call
    // below replaces the value set here.
    setDir("XDG_DATA_HOME", g_home + "/.local");
    ::mkdir((g_home + "/.local").c_str(), 0700);
    setDir("XDG_DATA_HOME", g_home + "/.local/share");
    setDir("XDG_CACHE_HOME", g_home + "/.cache");
    setDir("XDG_RUNTIME_DIR", g_home + "/.runtime");
    ::setenv("TUNELANCE_AUDIO", "null", 0);
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Base", 0);
    if (!::getenv("DISPLAY") && !::getenv("QT_QUICK_BACKEND"))
        ::setenv("QT_QUICK_BACKEND", "software", 1); // offscreen without X has no GL
    if (!::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::atexit(removeHome);
}

QString privateHome()
{
    return QString::fromStdString(g_home);
}

// Needs isolateEnvironment() first: with g_home empty the name would resolve against the current
// folder. Whatever an earlier call left under the same name is deleted.
QString freshDir(const QString& name)
{
    QDir home(privateHome());
    QDir(home.filePath(name)).removeRecursively();
    home.mkpath(name);
    return home.filePath(name);
}

HomeIsAFile::HomeIsAFile(const QString& name)
    : m_oldHome(qgetenv("HOME"))
{
    QFile file(freshDir(name) + QStringLiteral("/home"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.close();
    m_set = qputenv("HOME", QFile::encodeName(file.fileName()));
}

HomeIsAFile::~HomeIsAFile()
{
    restore();
}

// Acts only if the constructor changed HOME; clearing m_set turns the destructor's later call into
// a no-op.
void HomeIsAFile::restore()
{
    if (m_set)
        qputenv("HOME", m_oldHome);
    m_set = false;
}

int execPart(QObject* test, int argc, char** argv)
{
    // An unset variable splits into one empty item, so k and n stay 0 and the whole test runs.
    const QByteArrayList part = qgetenv("TL_TEST_PART").split('/');
    bool kOk = false, nOk = false;
    const int k = part.size() == 2 ? part.at(0).toInt(&kOk) : 0;
    const int n = part.size() == 2 ? part.at(1).toInt(&nOk) : 0;
    if (!kOk || !nOk || n < 1 || k < 1 || k > n)
        return QTest::qExec(test, argc, argv);
    // Function names given on the command line win; the values of QTest's options are not names.
    static const QByteArrayList kValued {"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay", "-seed",
        "-platform"};
    for (int i = 1; i < argc; ++i) {
        // Steps over the option's value: in "-o out.txt", out.txt is not taken for a function
        // name.
        if (kValued.contains(QByteArray(argv[i])))
            ++i;
        else if (argv[i][0] != '-')
            return QTest::qExec(test, argc, argv);
    }
    QByteArrayList names;
    const QMetaObject* meta = test->metaObject();
    int index = 0;
    for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
        const QMetaMethod method = meta->method(m);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || name.endsWith("_data") || name == "initTestCase"
            || name == "cleanupTestCase" || name == "init" || name == "cleanup")
            continue;
        // index counts only functions that passed the filter, from 0: k = 2 and n = 3 keep 1, 4,
        // 7.
        if (index++ % n == k - 1)
            names << name;
    }
    // Given no names, QTest would run every function, so an empty part ends here as a success.
    if (names.isEmpty()) {
        std::printf("part %d of %d of %s holds no test function\n", k, n, meta->className());
        return 0;
    }
    // args points into the buffers of names, which must stay alive and unchanged until qExec
    // returns.
    QVector<char*> args(argv, argv + argc);
    for (QByteArray& name : names)
        args << name.data();
    return QTest::qExec(test, args.size(), args.data());
}

} // namespace tltest
