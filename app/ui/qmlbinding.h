// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QStringList>
#include <QVector>

#include <cstddef>

class QObject;

// One connection from a QML object to a controller, declared as data so that every controller
// lists what it needs from the view in one place, and a renamed object or signal shows up in
// the log and in the tests instead of silently disabling its control.
struct QmlBinding
{
    const char* object; // objectName below the root, "outer/inner" for a child of another; "" is the root
    const char* signal; // the QML signal, e.g. "clicked()"
    const char* slot; // the receiver's slot, e.g. "onPlayButtonClicked()"
};

// The object at path ("a/b": b below a) under root; "" gives root itself.
QObject* findQmlObject(QObject* root, const char* path);

// Connects each row whose object, signal and slot resolve, in the order given. A row that does
// not resolve is skipped (its control does nothing), logged once naming the controller, and
// returned. The connections made are appended to made when given.
QVector<QmlBinding> bindQml(QObject* root, const QmlBinding* rows, std::size_t count, QObject* receiver,
    const char* controller, Qt::ConnectionType type = Qt::AutoConnection,
    QVector<QMetaObject::Connection>* made = nullptr);

template <std::size_t N>
QVector<QmlBinding> bindQml(QObject* root, const QmlBinding (&rows)[N], QObject* receiver, const char* controller,
    Qt::ConnectionType type = Qt::AutoConnection, QVector<QMetaObject::Connection>* made = nullptr)
{
    return bindQml(root, rows, N, receiver, controller, type, made);
}

// Takes away the connections these rows made to receiver (around a change the receiver makes
// itself and must not hear).
void unbindQml(QObject* root, const QmlBinding* rows, std::size_t count, QObject* receiver);

template <std::size_t N>
void unbindQml(QObject* root, const QmlBinding (&rows)[N], QObject* receiver)
{
    unbindQml(root, rows, N, receiver);
}

// Looks up an object a controller keeps (writes properties of, calls functions of); a missing
// one is logged once and counted among the unresolved rows.
QObject* lookupQml(QObject* root, const char* path, const char* controller);

// For the tests: each binding so far, as "controller: object signal", that did not resolve, and
// the controllers that have bound anything.
QStringList unresolvedQmlBindings();
QStringList qmlBoundControllers();
