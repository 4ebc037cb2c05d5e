// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlist/playlistfilejob.h"
#include "playlist/playlistimport.h"
#include "playlistfixtures.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace pltest {

// Holds the worker of a job (an import, a playlist read or written) at one point (a stage and a
// count) until released. When the worker arrives there, onHeld runs on the GUI thread (queued),
// while the worker waits: it can only run if the GUI thread goes on processing events.
// Installed while it lives.
template<class Job> class JobGate
{
public:
    using Stage = typename Job::Stage;

    JobGate(Stage stage, int at, QObject* gui, std::function<void()> onHeld)
        : m_state(std::make_shared<State>())
    {
        m_state->stage = stage;
        m_state->at = at;
        m_state->gui = gui;
        m_state->onHeld = std::move(onHeld);
        std::shared_ptr<State> state = m_state;
        Job::setHoldPoint([state](Stage s, int done) { state->arrive(s, done); });
    }
    ~JobGate()
    {
        Job::setHoldPoint({});
        release();
    }
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    void release()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }
    // The worker is waiting at the gate now.
    bool holding() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->holding;
    }
    bool reached() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->reached;
    }

private:
    struct State
    {
        Stage stage = Stage::Reading;
        int at = 0;
        QObject* gui = nullptr;
        std::function<void()> onHeld;
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool reached = false;
        bool released = false;

        void arrive(Stage s, int done)
        {
            if (s != stage || done != at)
                return;
            std::unique_lock<std::mutex> lock(mutex);
            if (reached)
                return;
            reached = true;
            holding = true;
            QMetaObject::invokeMethod(gui, onHeld, Qt::QueuedConnection);
            changed.wait(lock, [this] { return released; });
            holding = false;
        }
    };
    std::shared_ptr<State> m_state;
};

using ImportGate = JobGate<PlayListImportJob>;
using FileJobGate = JobGate<PlayListFileJob>;

// The progress window named `name` while it is shown, else null: the import's
// ("importProgress") or the one of a playlist read or written ("playListProgress").
inline QWidget* visibleProgress(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

inline QWidget* visibleImportProgress()
{
    return visibleProgress(QStringLiteral("importProgress"));
}

// Calls act with the progress window `name` once it shows (checked on every pass of the event
// loop, the moment it appears). After `limitMs` without it, act gets null: an upper bound only.
inline void whenProgressShows(QObject* context, std::function<void(QWidget*)> act, int limitMs = 60000,
    const QString& name = QStringLiteral("importProgress"))
{
    auto* poll = new QTimer(context);
    auto* limit = new QElapsedTimer;
    limit->start();
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, context, [poll, limit, act, limitMs, name]() {
        QWidget* shown = visibleProgress(name);
        if (!shown && limit->elapsed() < limitMs)
            return;
        poll->stop();
        poll->deleteLater();
        delete limit;
        act(shown);
    });
    poll->start();
}

// Song file n of a media folder: "<folder>/song <n>.mp3".
inline QString songPath(const QString& folder, int n)
{
    return folder + QStringLiteral("/song %1.mp3").arg(n);
}

// A WPL list naming `sources` in order.
inline QByteArray wplList(const QStringList& sources)
{
    QByteArray x = "<?wpl version=\"1.0\"?><smil><head><title>t</title></head><body><seq>\n";
    for (const QString& s : sources) {
        QString escaped = s.toHtmlEscaped();
        x += "<media src=\"" + escaped.toUtf8() + "\"/>\n";
    }
    x += "</seq></body></smil>\n";
    return x;
}

} // namespace pltest
