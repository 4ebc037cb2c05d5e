// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QString>
#include <QtTest>

namespace tltest {

// The main window's size at each GUI scale, before clamping to the screen: 1200 x 940 times
// the scale text read as a float, multiplied in single precision and truncated. Rows such as
// 0.78 and 1.05 differ from the double-precision product by one pixel.
// Columns: "scale" (the stored text) and "size".
inline void addWindowSizeRows()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QSize>("size");
    QTest::newRow("0.75") << "0.75" << QSize(900, 705);
    QTest::newRow("0.78") << "0.78" << QSize(935, 733);
    QTest::newRow("0.82") << "0.82" << QSize(984, 770);
    QTest::newRow("0.84") << "0.84" << QSize(1007, 789);
    QTest::newRow("1.00") << "1.00" << QSize(1200, 940);
    QTest::newRow("1.05") << "1.05" << QSize(1260, 986);
    QTest::newRow("1.06") << "1.06" << QSize(1271, 996);
    QTest::newRow("1.13") << "1.13" << QSize(1356, 1062);
    QTest::newRow("1.14") << "1.14" << QSize(1368, 1071);
    QTest::newRow("1.18") << "1.18" << QSize(1415, 1109);
    QTest::newRow("1.25") << "1.25" << QSize(1500, 1175);
}

} // namespace tltest
