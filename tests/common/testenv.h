// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtTest>
#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#endif

namespace tltest {

// Points HOME, the XDG folders and the runtime folder at a fresh temporary folder that is
// removed at exit, and selects the "no sound" audio device. Call before the Qt application
// object exists, so no test ever reads or writes the real user's settings.
void isolateEnvironment();

// The private home folder made by isolateEnvironment().
QString privateHome();

// A fresh empty folder below the private home, for one test's files.
QString freshDir(const QString& name);

// While it lives, HOME names a plain file made in the fresh folder `name`: a home below which no
// folder (Documents, logs) can ever be made. restore(), or the end of its life, puts HOME back.
class HomeIsAFile
{
public:
    explicit HomeIsAFile(const QString& name);
    ~HomeIsAFile();
    HomeIsAFile(const HomeIsAFile&) = delete;
    HomeIsAFile& operator=(const HomeIsAFile&) = delete;
    bool isSet() const { return m_set; }
    void restore();

private:
    QByteArray m_oldHome;
    bool m_set = false;
};

// Runs the test object's functions as QTest::qExec does. When TL_TEST_PART is "k/n" (a test
// split into n parts, each run by ctest on its own) and the command line names no function, it
// runs only part k of them: every n-th function from the k-th, in their order in the class, so
// the long ones spread over the parts and a function added later runs in one of them.
int execPart(QObject* test, int argc, char** argv);

} // namespace tltest

#define TL_QTEST_CORE_MAIN(TestObject)                                                                                 \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        tltest::isolateEnvironment();                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return tltest::execPart(&tc, argc, argv);                                                                          \
    }

#define TL_QTEST_GUI_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        tltest::isolateEnvironment();                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return tltest::execPart(&tc, argc, argv);                                                                          \
    }
