// The thread timer: ticks on its own thread while running, none while stopped, interval steps,
// and prompt teardown from any state.
#include "player/threadtimer.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Counts ticks as they happen on the timer's thread. The count is shared with the connection,
// so a tick arriving while the timer is torn down still has somewhere to go.
struct TickCounter {
    explicit TickCounter(ThreadTimer& t)
    {
        auto n = m_n;
        QObject::connect(&t, &ThreadTimer::timeout, &t, [n] { ++*n; }, Qt::DirectConnection);
    }
    int count() const { return m_n->load(); }
    std::shared_ptr<std::atomic<int>> m_n = std::make_shared<std::atomic<int>>(0);
};
} // namespace

class TestThreadTimer : public QObject
{
    Q_OBJECT
private slots:
    void ticksOnItsOwnThread();
    void stopAndRestart();
    void intervalSteps();
    void destroyedPromptlyInAnyState();
    void parentDeletesIt();
};

void TestThreadTimer::ticksOnItsOwnThread()
{
    ThreadTimer t;
    auto tickThread = std::make_shared<std::atomic<QThread*>>(nullptr);
    connect(&t, &ThreadTimer::timeout, &t, [tickThread] { *tickThread = QThread::currentThread(); },
            Qt::DirectConnection);
    TickCounter ticks(t);
    QVERIFY(!t.isActive());
    t.restart(5);
    QVERIFY(t.isActive());
    QTRY_VERIFY(ticks.count() >= 3);
    QVERIFY(tickThread->load() && tickThread->load() != QThread::currentThread());
}

void TestThreadTimer::stopAndRestart()
{
    ThreadTimer t;
    TickCounter ticks(t);
    t.restart(5);
    QTRY_VERIFY(ticks.count() >= 1);
    t.stop();
    QVERIFY(!t.isActive());
    QTest::qWait(300); // a tick already under way may still arrive (late on a loaded machine)
    const int settled = ticks.count();
    QTest::qWait(60);
    QCOMPARE(ticks.count(), settled);
    t.restart(5); // wakes the stopped thread
    QTRY_VERIFY(ticks.count() >= settled + 2);
}

void TestThreadTimer::intervalSteps()
{
    ThreadTimer t;
    t.restart(2);
    t.decrease();
    QCOMPARE(t.interval(), 1);
    t.decrease(); // never below 1
    QCOMPARE(t.interval(), 1);
    t.increase();
    t.increase();
    QCOMPARE(t.interval(), 3);
    t.stop();
    t.increase(); // a stopped timer stays stopped
    QCOMPARE(t.interval(), -1);
    QVERIFY(!t.isActive());
}

// The destructor must not hang, whether the thread is just starting, waiting without a time
// limit, or ticking.
void TestThreadTimer::destroyedPromptlyInAnyState()
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 50; ++i) {
        ThreadTimer t; // destroyed at once, possibly before its thread waits
    }
    for (int i = 0; i < 20; ++i) {
        ThreadTimer t;
        t.restart(1);
        QThread::usleep(500);
    }
    {
        ThreadTimer t;
        t.restart(1000000); // a long wait is cut short by the stop
    }
    QVERIFY2(clock.elapsed() < 20000, "teardown waited for a wake-up that never came");
}

void TestThreadTimer::parentDeletesIt()
{
    auto* parent = new QObject;
    auto* t = new ThreadTimer(parent);
    QSignalSpy gone(t, &QObject::destroyed);
    t->restart(2);
    delete parent;
    QCOMPARE(gone.count(), 1);

    // Deleted before its parent: the parent's end must not delete it a second time.
    auto* parent2 = new QObject;
    delete new ThreadTimer(parent2);
    delete parent2;
}

TL_QTEST_CORE_MAIN(TestThreadTimer)
#include "tst_threadtimer.moc"
