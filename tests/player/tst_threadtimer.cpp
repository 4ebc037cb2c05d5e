// SPDX-License-Identifier: GPL-3.0-or-later
// The thread timer: ticks on its own thread while running, none while stopped, interval steps,
// and prompt teardown from any state.
#include "player/threadtimer.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// Counts ticks as they happen on the timer's thread. The count is shared with the connection,
// so a tick arriving while the timer is torn down still has somewhere to go.
struct TickCounter
{
    explicit TickCounter(ThreadTimer& t)
    {
        auto n = m_n;
        QObject::connect(
            &t, &ThreadTimer::timeout, &t, [n] { ++*n; }, Qt::DirectConnection);
    }
    int count() const { return m_n->load(); }
    std::shared_ptr<std::atomic<int>> m_n = std::make_shared<std::atomic<int>>(0);
};

// Holds the timer's first tick on the timer's thread until the test releases it, so the test
// knows exactly which tick is under way. Released at the latest when it goes out of scope.
struct HeldTick
{
    struct Gate
    {
        QSemaphore entered, release;
        std::atomic<bool> armed {true};
    };
    explicit HeldTick(ThreadTimer& t)
    {
        auto g = m_gate;
        QObject::connect(
            &t, &ThreadTimer::timeout, &t,
            [g] {
                if (g->armed.exchange(false)) {
                    g->entered.release();
                    g->release.acquire();
                }
            },
            Qt::DirectConnection);
    }
    ~HeldTick() { release(); }
    bool waitUntilHeld() { return m_gate->entered.tryAcquire(1, 60000); }
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate->release.release();
        }
    }
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    bool m_released = false;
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
    connect(
        &t, &ThreadTimer::timeout, &t, [tickThread] { *tickThread = QThread::currentThread(); }, Qt::DirectConnection);
    TickCounter ticks(t);
    QVERIFY(!t.isActive());
    t.restart(5);
    QVERIFY(t.isActive());
    QTRY_VERIFY2_WITH_TIMEOUT(ticks.count() >= 3, qPrintable(QString("%1 ticks").arg(ticks.count())), 30000);
    QVERIFY(tickThread->load() && tickThread->load() != QThread::currentThread());
}

void TestThreadTimer::stopAndRestart()
{
    ThreadTimer t;
    TickCounter ticks(t);
    HeldTick held(t);
    t.restart(5);
    // Stopped while a tick is under way: that tick ends, and no other one may follow.
    QVERIFY2(held.waitUntilHeld(), "no tick within a minute");
    t.stop();
    QVERIFY(!t.isActive());
    const int settled = ticks.count();
    QCOMPARE(settled, 1);
    held.release();
    // Nothing to synchronise with here: a stopped timer cannot tick at all, so this window only
    // gives one that goes on ticking every 5 ms the time to show it.
    QTest::qWait(100);
    QCOMPARE(ticks.count(), settled);
    t.restart(5); // wakes the stopped thread
    QTRY_VERIFY2_WITH_TIMEOUT(ticks.count() >= settled + 2, qPrintable(QString("%1 ticks").arg(ticks.count())), 30000);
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
// limit, or ticking. A teardown that missed its wake-up would wait for good (or 1000 s); the
// bound below is far beyond what any teardown takes on a loaded machine.
void TestThreadTimer::destroyedPromptlyInAnyState()
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 50; ++i) {
        ThreadTimer t; // destroyed at once, possibly before its thread waits
    }
    for (int i = 0; i < 20; ++i) {
        ThreadTimer t;
        TickCounter ticks(t);
        t.restart(1);
        if (i % 2) // half of them surely ticking, the others at any point of their start
            QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 30000);
    }
    {
        ThreadTimer t;
        t.restart(1000000); // a long wait is cut short by the stop
    }
    QVERIFY2(clock.elapsed() < 120000,
        qPrintable(QString("teardown took %1 ms: it waited for a wake-up that never came").arg(clock.elapsed())));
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
