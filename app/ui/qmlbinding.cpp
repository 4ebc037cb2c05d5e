// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/qmlbinding.h"

#include <QDebug>
#include <QMetaMethod>
#include <QMutex>
#include <QObject>
#include <QSet>

namespace {

// What binding has met so far in the whole process: the misses, and the controllers that tried.
// The mutex guards both containers, so every access takes it first.
struct Record
{
    QMutex mutex;
    QStringList unresolved; // each once, in the order met
    QSet<QString> controllers;
};

// Built on first use, so it is ready even for a call made during static initialization.
Record& record()
{
    static Record r;
    return r;
}

// Runs before any row is tried, so a controller whose rows all fail is still listed.
void noteBound(const char* controller)
{
    Record& r = record();
    QMutexLocker lock(&r.mutex);
    r.controllers.insert(QString::fromLatin1(controller));
}

// Logs a miss the first time it is met: dialogs bind again on each opening.
void noteMissing(const char* controller, const char* object, const char* what)
{
    const QString entry = QStringLiteral("%1: \"%2\" %3")
                              .arg(QLatin1String(controller), QLatin1String(object), QLatin1String(what));
    Record& r = record();
    {
        // The lock ends before the warning is logged; a log handler that asks for the unresolved
        // rows would otherwise deadlock on this non-recursive mutex.
        QMutexLocker lock(&r.mutex);
        r.controllers.insert(QString::fromLatin1(controller));
        if (r.unresolved.contains(entry))
            return;
        r.unresolved << entry;
    }
    qWarning().noquote() << "QML binding not made (the control does nothing):" << entry;
}

// Normalizing lets a signature with extra spaces or const references match the form the
// meta-object stores. The result is -1 when nothing matches; only methods declared as slots count
// for the receiver.
int methodIndex(const QMetaObject* meta, const char* signature, bool signal)
{
    const QByteArray normal = QMetaObject::normalizedSignature(signature);
    return signal ? meta->indexOfSignal(normal.constData()) : meta->indexOfSlot(normal.constData());
}

} // namespace

QObject* findQmlObject(QObject* root, const char* path)
{
    QObject* object = root;
    const QList<QByteArray> names = QByteArray(path).split('/');
    // "" splits into one empty name, which is skipped and leaves root. After a failed step object
    // stays null through the remaining names.
    for (const QByteArray& name : names) {
        if (!object || name.isEmpty())
            continue;
        // The search is recursive, so "a/b" finds b at any depth below a, not just as a direct
        // child.
        object = object->findChild<QObject*>(QString::fromLatin1(name));
    }
    return object;
}

// The receiver must not be null. A null root makes every row missing. Unless type includes
// Qt::UniqueConnection, binding the same rows twice makes each slot run twice per signal.
QVector<QmlBinding> bindQml(QObject* root, const QmlBinding* rows, std::size_t count, QObject* receiver,
    const char* controller, Qt::ConnectionType type, QVector<QMetaObject::Connection>* made)
{
    QVector<QmlBinding> missing;
    noteBound(controller);
    for (std::size_t i = 0; i < count; ++i) {
        const QmlBinding& row = rows[i];
        QObject* sender = root ? findQmlObject(root, row.object) : nullptr;
        const char* what = nullptr;
        int signal = -1;
        int slot = -1;
        if (!sender) {
            what = "is missing";
        } else if ((signal = methodIndex(sender->metaObject(), row.signal, true)) < 0) {
            what = row.signal;
        } else if ((slot = methodIndex(receiver->metaObject(), row.slot, false)) < 0) {
            what = row.slot;
        }
        if (what) {
            noteMissing(controller, row.object, what);
            missing << row;
            continue;
        }
        const QMetaObject::Connection c = QObject::connect(
            sender, sender->metaObject()->method(signal), receiver, receiver->metaObject()->method(slot), type);
        if (made && c)
            *made << c;
    }
    return missing;
}

// Resolves the rows again by the current object names, so it skips silently whatever no longer
// resolves. The receiver hears these signals again only after another bindQml.
void unbindQml(QObject* root, const QmlBinding* rows, std::size_t count, QObject* receiver)
{
    for (std::size_t i = 0; i < count; ++i) {
        QObject* sender = root ? findQmlObject(root, rows[i].object) : nullptr;
        const int signal = sender ? methodIndex(sender->metaObject(), rows[i].signal, true) : -1;
        const int slot = methodIndex(receiver->metaObject(), rows[i].slot, false);
        if (signal >= 0 && slot >= 0)
            QObject::disconnect(
                sender, sender->metaObject()->method(signal), receiver, receiver->metaObject()->method(slot));
    }
}

// Returns null for a missing object, so the caller has to check before using it.
QObject* lookupQml(QObject* root, const char* path, const char* controller)
{
    QObject* object = root ? findQmlObject(root, path) : nullptr;
    if (!object)
        noteMissing(controller, path, "is missing");
    else
        noteBound(controller);
    return object;
}

QStringList unresolvedQmlBindings()
{
    Record& r = record();
    QMutexLocker lock(&r.mutex);
    return r.unresolved;
}

QStringList qmlBoundControllers()
{
    Record& r = record();
    QMutexLocker lock(&r.mutex);
    // A QSet has no fixed order; sorting makes the result repeatable.
    QStringList names = r.controllers.values();
    names.sort();
    return names;
}
