// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Variant trees to JSON text and back. Objects are QVariantMap (written in key order), arrays
// QVariantList; doubles are written with 6 significant digits and always carry a "." or an
// exponent. The equalizer uses the writer for its preset-list reset message.
namespace QtJson {

// JSON text as UTF-8; a null byte array and success false when a value cannot be written.
QByteArray serialize(const QVariant& data);
QByteArray serialize(const QVariant& data, bool& success);
QString serializeStr(const QVariant& data);
QString serializeStr(const QVariant& data, bool& success);

// The first JSON value of json. On a syntax error success is false and the enclosing
// containers come back empty (an invalid QVariant where no value could be read).
QVariant parse(const QString& json);
QVariant parse(const QString& json, bool& success);

// Deep copy: maps and hashes become QVariantMaps of cloned values, string lists QVariantLists.
QVariant clone(const QVariant& data);
// Makes v a map when it is not one, then sets key to a clone of value.
void insert(QVariant& v, const QString& key, const QVariant& value);
// Makes v a list when it is not one, then appends value.
void append(QVariant& v, const QVariant& value);

void setDateTimeFormat(const QString& format);
void setDateFormat(const QString& format);
QString getDateTimeFormat();
QString getDateFormat();

} // namespace QtJson
