// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzcommon.h"

#include <QApplication>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tlfuzz {

namespace {

QString g_sandbox;

void quietHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Qt's own fatal messages still end the run, so that libFuzzer records them as crashes.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", text.toLocal8Bit().constData());
        std::abort();
    }
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

} // namespace

const QString& sandbox()
{
    return g_sandbox;
}

QString path(const QString& name)
{
    return g_sandbox + QLatin1Char('/') + name;
}

void init(bool widgets)
{
    // TL_FUZZ_SANDBOX picks the parent folder; by default a memory file system where there is
    // one, since every input is written to a file.
    const char* base = std::getenv("TL_FUZZ_SANDBOX");
    if (!base || !*base)
        base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tlfuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_sandbox = QString::fromLocal8Bit(pattern.c_str());
    static std::string sandboxPath = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(sandboxPath, ignored);
    });
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp"})
        QDir().mkpath(path(QLatin1String(sub)));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner);
    setEnv("HOME", path(QStringLiteral("home")));
    setEnv("XDG_CONFIG_HOME", path(QStringLiteral("config")));
    setEnv("XDG_DATA_HOME", path(QStringLiteral("data")));
    setEnv("XDG_CACHE_HOME", path(QStringLiteral("cache")));
    setEnv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")));
    setEnv("TMPDIR", path(QStringLiteral("tmp")));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
    if (!std::getenv("TL_FUZZ_VERBOSE"))
        qInstallMessageHandler(quietHandler);

    static int argc = 1;
    static char name[] = "tlfuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    if (widgets)
        new QApplication(argc, argv);
    else
        new QCoreApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tunelance"));
}

QString writeInput(const QString& name, const uint8_t* data, size_t size)
{
    const QString p = path(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size) || !f.flush()) {
        std::fprintf(stderr, "cannot write the input file %s\n", p.toLocal8Bit().constData());
        std::abort();
    }
    return p;
}

QString writeInput(const QString& name, const QByteArray& bytes)
{
    return writeInput(name, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

} // namespace tlfuzz

// Leaks inside system libraries, not the program's:
// - fontconfig keeps a few blocks for the process's life once Qt's first widget asks for a font;
// - libcdio 2.1 loses the strdup'ed file name of a CUE/TOC track when the sheet is malformed
//   after the FILE line (its parser's error path).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libcdio.so\n";
}

// Undefined behaviour is a fault like a crash: the libraries are built with recoverable UBSan
// (the top level's sanitizer flags), so the harnesses stop at the first report.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
