// SPDX-License-Identifier: GPL-3.0-or-later
// The CD+G screen against pictures worked out by hand: for every instruction, every display offset,
// every scroll direction and the tiles at the screen's edges, the expected picture is written down
// as the colour of the frame, of the window and of a few rectangles (screen coordinates,
// inclusive), and every one of the 300 x 216 pixels is compared. Then the working video made from
// a CD+G file shows the same, at the pack's time.
#include "conversion/base/cdgscreen.h"
#include "conversion/decodemp3cdg.h"
#include "mediamaker.h"
#include "testenv.h"

#include <QFile>
#include <QtTest>

#include <vector>

namespace {

// Both corners belong to the rectangle, so {60, 60, 65, 71} covers 6 x 12 pixels, the size of one
// tile.
struct Rect
{
    int x0, y0, x1, y1; // inclusive
    // An index into the colour table, not an RGB value, because the pictures compared here hold
    // one index per pixel.
    int colour;
};
using Rects = QVector<Rect>;

// The mode goes in byte 0, the instruction in byte 1 and the data from byte 4 on; whatever is not
// set stays zero, so short data reads as trailing zeros.
QByteArray pack(int instruction, const std::vector<int>& data, int mode = 9)
{
    QByteArray p(CdgScreen::kPackBytes, '\0');
    p[0] = char(mode);
    p[1] = char(instruction);
    // Data past the sixteenth value is dropped, which keeps it out of the bytes that follow the
    // data field.
    for (size_t i = 0; i < data.size() && i < 16; ++i)
        p[int(4 + i)] = char(data[i]);
    return p;
}

// The repeat count travels as the second data byte; the rows below expect a preset to take effect
// whatever its count.
QByteArray memoryPreset(int c, int repeat = 0)
{
    return pack(1, {c, repeat});
}

QByteArray borderPreset(int c)
{
    return pack(2, {c});
}

// A tile whose twelve lines all have the pixel bits given (bit 5 leftmost).
QByteArray tile(int row, int column, int c1, int bits = 0x3F, int c0 = 0, bool exclusiveOr = false)
{
    // Two colours, row, column and twelve lines make exactly the sixteen data bytes. A set bit
    // picks c1 and a clear one c0: bits 0x21 with c1 = 7 and c0 = 2 give 7 at both ends of a line
    // and 2 between.
    std::vector<int> d {c0, c1, row, column};
    d.insert(d.end(), 12, bits);
    return pack(exclusiveOr ? 38 : 6, d);
}

// Horizontal and vertical commands share their codes, and the data byte they are put in decides
// the axis. The enum is unscoped so that its values convert to int for the shift in scroll().
enum Move { None = 0, Right = 1, Left = 2, Down = 1, Up = 2 };

// A scroll: horizontal command and offset, vertical command and offset, fill colour.
QByteArray scroll(bool copy, int hMove, int h, int vMove, int v, int fill = 0)
{
    // Each direction byte holds the command above a four-bit offset, so an offset must stay within
    // 0..15 or it would spill into the command. Left with offset 5 becomes 0x25, Up with offset 11
    // becomes 0x2B.
    return pack(copy ? 24 : 20, {fill, (hMove << 4) | h, (vMove << 4) | v});
}

QByteArray scrollPreset(int hMove, int h, int vMove, int v, int fill = 0)
{
    return scroll(false, hMove, h, vMove, v, fill);
}

// There is no fill argument because a copy scroll brings back what it pushed out at the other
// side; the fill byte stays 0.
QByteArray scrollCopy(int hMove, int h, int vMove, int v)
{
    return scroll(true, hMove, h, vMove, v);
}

// Components must be 0..15. One pack carries eight entries, 0..7 or, with high set, 8..15; entries
// left out are sent as zeros and so become black.
QByteArray colours(bool high, const std::vector<std::array<int, 3>>& rgb)
{
    std::vector<int> d;
    for (const auto& c : rgb) {
        // Twelve bits of colour are split over two bytes of six bits, with green divided between
        // them: {1, 2, 3} becomes 0x04 and 0x23.
        d.push_back((c[0] << 2) | (c[1] >> 2));
        d.push_back(((c[1] & 3) << 4) | c[2]);
    }
    return pack(high ? 31 : 30, d);
}

// Plays the packs on a fresh screen, so no row of the table depends on another, and renders one
// colour index per pixel. The results of applyPack() are ignored here, since some rows send packs
// that are meant to do nothing.
std::vector<uint8_t> show(const QByteArray& packs)
{
    CdgScreen screen;
    // The bound stops before an incomplete pack at the end, so applyPack() is given whole packs
    // only.
    for (int i = 0; i + CdgScreen::kPackBytes <= packs.size(); i += CdgScreen::kPackBytes)
        screen.applyPack(reinterpret_cast<const uint8_t*>(packs.constData() + i), CdgScreen::kPackBytes);
    std::vector<uint8_t> picture(size_t(CdgScreen::kWidth) * CdgScreen::kHeight);
    screen.render(picture.data(), CdgScreen::kWidth);
    return picture;
}

// Paints from back to front: the frame colour everywhere, the 288 x 192 window, then the
// rectangles in list order, so a later one covers an earlier one. Rectangles are not clipped and
// must lie inside the 300 x 216 screen.
std::vector<uint8_t> expected(int border, int window, const Rects& rects)
{
    std::vector<uint8_t> picture(size_t(CdgScreen::kWidth) * CdgScreen::kHeight, uint8_t(border));
    const auto paint = [&picture](int x0, int y0, int x1, int y1, int c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                picture[size_t(y) * CdgScreen::kWidth + size_t(x)] = uint8_t(c);
    };
    paint(6, 12, 293, 203, window);
    for (const Rect& r : rects)
        paint(r.x0, r.y0, r.x1, r.y1, r.colour);
    return picture;
}

// Where two pictures differ: the box around the differing pixels and what the first one shows.
QString differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    // The box starts inside out, so the first differing pixel sets all four sides. Both pictures
    // must have the full screen size; an empty result means they are equal.
    int x0 = CdgScreen::kWidth, y0 = CdgScreen::kHeight, x1 = -1, y1 = -1, count = 0;
    QString first;
    for (int y = 0; y < CdgScreen::kHeight; ++y)
        for (int x = 0; x < CdgScreen::kWidth; ++x) {
            const size_t i = size_t(y) * CdgScreen::kWidth + size_t(x);
            if (got[i] == want[i])
                continue;
            // Only the first difference in reading order is spelled out; the later ones just widen
            // the box and raise the count.
            if (count++ == 0)
                first = QStringLiteral("(%1,%2) shows %3, expected %4").arg(x).arg(y).arg(got[i]).arg(want[i]);
            x0 = qMin(x0, x);
            y0 = qMin(y0, y);
            x1 = qMax(x1, x);
            y1 = qMax(y1, y);
        }
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ in x %2..%3, y %4..%5; first %6")
        .arg(count)
        .arg(x0)
        .arg(x1)
        .arg(y0)
        .arg(y1)
        .arg(first);
}

// A tile of colour 5 at row 5, column 10: memory x 60..65, y 60..71.
const QByteArray kTile = tile(5, 10, 5);

} // namespace

// addColumn() and QFETCH store Rects through Qt's meta-type system, which needs this declaration.
// It specialises a Qt template and therefore has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Rects)

class TstCdgScreen : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with picture() by its name and runs picture() once for each row
    // added here.
    void picture_data();
    void picture();
    void smoothScrollMovesOnePixelAStep();
    void colourTable();
    void packsOfOtherModesAndCutPacksChangeNothing();
    void workingVideoShowsTheOffsetAtItsPack();
};

// A tile at row r and column c starts at memory x = 6c, y = 12r. The expected rectangles follow
// from that: subtract the display offset, then cut the result to the window x 6..293, y 12..203.
void TstCdgScreen::picture_data()
{
    QTest::addColumn<QByteArray>("packs");
    QTest::addColumn<int>("border");
    QTest::addColumn<int>("window");
    QTest::addColumn<Rects>("rects");

    // Tiles.
    QTest::newRow("tile") << kTile << 0 << 0 << Rects {{60, 60, 65, 71, 5}};
    // 0x21 is 100001 in binary, so only the outermost pixels take colour 7.
    QTest::newRow("tile bits: bit 5 leftmost, bit 0 rightmost")
        << tile(5, 10, 7, 0x21, 2) << 0 << 0 << Rects {{60, 60, 65, 71, 2}, {60, 60, 60, 71, 7}, {65, 60, 65, 71, 7}};
    // The new colours are combined with the 5 already there: the left three pixels give 5 ^ 3 = 6,
    // the right three 5 ^ 1 = 4.
    QTest::newRow("tile xor") << kTile + tile(5, 10, 3, 0x38, 1, true) << 0 << 0
                              << Rects {{60, 60, 62, 71, 6}, {63, 60, 65, 71, 4}};
    QTest::newRow("first and last tiles inside the frame")
        << tile(1, 1, 5) + tile(16, 48, 6) << 0 << 0 << Rects {{6, 12, 11, 23, 5}, {288, 192, 293, 203, 6}};
    QTest::newRow("tiles on the frame stay hidden")
        << tile(0, 10, 5) + tile(17, 10, 5) + tile(5, 0, 5) + tile(5, 49, 5) + tile(0, 0, 5) + tile(17, 49, 5) << 0
        << 0 << Rects {};
    // Memory has rows 0..17 and columns 0..49. The first two tiles are one step past each limit,
    // and 31 and 63 are the largest values that five and six bits can hold.
    QTest::newRow("tiles beyond the screen are ignored")
        << tile(18, 10, 5) + tile(5, 50, 5) + tile(31, 63, 5) << 0 << 0 << Rects {};

    // Presets.
    QTest::newRow("memory preset covers window and frame") << kTile + memoryPreset(9) << 9 << 9 << Rects {};
    QTest::newRow("memory preset with repeat 5") << kTile + memoryPreset(9, 5) << 9 << 9 << Rects {};
    // 0x49 is 9 with bit 6 set; the row expects the pack to count as mode 9 all the same.
    QTest::newRow("memory preset, mode symbol with high bits")
        << kTile + pack(1, {9}, 0x49) << 9 << 9 << Rects {};
    QTest::newRow("border preset") << memoryPreset(1) + borderPreset(4) + kTile << 4 << 1 << Rects {{60, 60, 65, 71, 5}};
    QTest::newRow("border preset then a tile on the frame")
        << memoryPreset(1) + borderPreset(4) + tile(0, 10, 5) + tile(5, 49, 5) << 4 << 1 << Rects {};
    // Offsets 5 and 11 show memory from x 294 and y 204 at screen x 289 and y 193. That memory
    // lies under the frame, so colour 4 appearing there proves the border preset wrote it.
    QTest::newRow("border preset colours the memory under the frame")
        << memoryPreset(1) + borderPreset(4) + scrollPreset(None, 5, None, 11) << 4 << 1
        << Rects {{289, 12, 293, 203, 4}, {6, 193, 293, 203, 4}};
    QTest::newRow("transparent colour leaves the picture")
        << kTile + pack(28, std::vector<int>(16, 0x3F)) << 0 << 0 << Rects {{60, 60, 65, 71, 5}};
    // The tile lands at 60 - 3 = 57 and 60 - 2 = 58, so clearing the memory must not reset the
    // offset.
    QTest::newRow("memory preset keeps the offset")
        << scrollPreset(None, 3, None, 2) + memoryPreset(0) + kTile << 0 << 0 << Rects {{57, 58, 62, 69, 5}};

    // The horizontal offset moves the window's content left, at most 5 pixels.
    QTest::newRow("h 0") << kTile + scrollPreset(None, 0, None, 0) << 0 << 0 << Rects {{60, 60, 65, 71, 5}};
    QTest::newRow("h 1") << kTile + scrollPreset(None, 1, None, 0) << 0 << 0 << Rects {{59, 60, 64, 71, 5}};
    QTest::newRow("h 2") << kTile + scrollPreset(None, 2, None, 0) << 0 << 0 << Rects {{58, 60, 63, 71, 5}};
    QTest::newRow("h 3") << kTile + scrollPreset(None, 3, None, 0) << 0 << 0 << Rects {{57, 60, 62, 71, 5}};
    QTest::newRow("h 4") << kTile + scrollPreset(None, 4, None, 0) << 0 << 0 << Rects {{56, 60, 61, 71, 5}};
    QTest::newRow("h 5") << kTile + scrollPreset(None, 5, None, 0) << 0 << 0 << Rects {{55, 60, 60, 71, 5}};
    // Offsets 6 and 7 are held at 5, giving 60 - 5 = 55 again.
    QTest::newRow("h 6") << kTile + scrollPreset(None, 6, None, 0) << 0 << 0 << Rects {{55, 60, 60, 71, 5}};
    // The copy instruction without a move must set the offset just as the preset one does, so a
    // few offset rows use it.
    QTest::newRow("h 7") << kTile + scrollCopy(None, 7, None, 0) << 0 << 0 << Rects {{55, 60, 60, 71, 5}};
    // The vertical offset moves it up, at most 11 pixels.
    QTest::newRow("v 0") << kTile + scrollCopy(None, 0, None, 0) << 0 << 0 << Rects {{60, 60, 65, 71, 5}};
    QTest::newRow("v 1") << kTile + scrollPreset(None, 0, None, 1) << 0 << 0 << Rects {{60, 59, 65, 70, 5}};
    QTest::newRow("v 2") << kTile + scrollPreset(None, 0, None, 2) << 0 << 0 << Rects {{60, 58, 65, 69, 5}};
    QTest::newRow("v 3") << kTile + scrollPreset(None, 0, None, 3) << 0 << 0 << Rects {{60, 57, 65, 68, 5}};
    QTest::newRow("v 4") << kTile + scrollPreset(None, 0, None, 4) << 0 << 0 << Rects {{60, 56, 65, 67, 5}};
    QTest::newRow("v 5") << kTile + scrollPreset(None, 0, None, 5) << 0 << 0 << Rects {{60, 55, 65, 66, 5}};
    QTest::newRow("v 6") << kTile + scrollPreset(None, 0, None, 6) << 0 << 0 << Rects {{60, 54, 65, 65, 5}};
    QTest::newRow("v 7") << kTile + scrollPreset(None, 0, None, 7) << 0 << 0 << Rects {{60, 53, 65, 64, 5}};
    QTest::newRow("v 8") << kTile + scrollPreset(None, 0, None, 8) << 0 << 0 << Rects {{60, 52, 65, 63, 5}};
    QTest::newRow("v 9") << kTile + scrollPreset(None, 0, None, 9) << 0 << 0 << Rects {{60, 51, 65, 62, 5}};
    QTest::newRow("v 10") << kTile + scrollPreset(None, 0, None, 10) << 0 << 0 << Rects {{60, 50, 65, 61, 5}};
    QTest::newRow("v 11") << kTile + scrollPreset(None, 0, None, 11) << 0 << 0 << Rects {{60, 49, 65, 60, 5}};
    // From 12 on the offset is held at 11, so the top stays at 60 - 11 = 49.
    QTest::newRow("v 12") << kTile + scrollPreset(None, 0, None, 12) << 0 << 0 << Rects {{60, 49, 65, 60, 5}};
    QTest::newRow("v 13") << kTile + scrollPreset(None, 0, None, 13) << 0 << 0 << Rects {{60, 49, 65, 60, 5}};
    QTest::newRow("v 14") << kTile + scrollPreset(None, 0, None, 14) << 0 << 0 << Rects {{60, 49, 65, 60, 5}};
    QTest::newRow("v 15") << kTile + scrollCopy(None, 0, None, 15) << 0 << 0 << Rects {{60, 49, 65, 60, 5}};
    // Tiles are drawn in memory coordinates and the offset is applied when the screen is shown, so
    // the order of the two packs makes no difference.
    QTest::newRow("h 2 v 4, tile drawn after") << scrollPreset(None, 2, None, 4) + kTile << 0 << 0
                                               << Rects {{58, 56, 63, 67, 5}};
    // The offsets bring the memory under the right and bottom frame into view, and hide the left
    // and top edges of the window's content under the frame.
    QTest::newRow("h 5 shows column 49") << tile(5, 49, 5) + scrollPreset(None, 5, None, 0) << 0 << 0
                                         << Rects {{289, 60, 293, 71, 5}};
    QTest::newRow("v 11 shows row 17") << tile(17, 10, 5) + scrollPreset(None, 0, None, 11) << 0 << 0
                                       << Rects {{60, 193, 65, 203, 5}};
    // Column 1 is memory x 6..11, shown at 1..6, of which only x 6 lies inside the window.
    QTest::newRow("h 5 hides column 1 but its last pixel")
        << tile(5, 1, 5) + scrollPreset(None, 5, None, 0) << 0 << 0 << Rects {{6, 60, 6, 71, 5}};
    QTest::newRow("v 11 hides row 1 but its last line")
        << tile(1, 10, 5) + scrollPreset(None, 0, None, 11) << 0 << 0 << Rects {{60, 12, 65, 12, 5}};

    // Scrolls by a whole tile; a preset scroll fills what it uncovers.
    QTest::newRow("preset right") << kTile + scrollPreset(Right, 0, None, 0, 3) << 0 << 0 << Rects {{66, 60, 71, 71, 5}};
    QTest::newRow("preset left") << kTile + scrollPreset(Left, 0, None, 0, 3) << 0 << 0 << Rects {{54, 60, 59, 71, 5}};
    QTest::newRow("preset down") << kTile + scrollPreset(None, 0, Down, 0, 3) << 0 << 0 << Rects {{60, 72, 65, 83, 5}};
    QTest::newRow("preset up") << kTile + scrollPreset(None, 0, Up, 0, 3) << 0 << 0 << Rects {{60, 48, 65, 59, 5}};
    // The tile moves by 6 for the scroll and 5 for the offset, 60 - 11 = 49, while the offset also
    // brings the filled column 49 into view.
    QTest::newRow("preset left h 5 shows the fill") << kTile + scrollPreset(Left, 5, None, 0, 3) << 0 << 0
                                                    << Rects {{289, 12, 293, 203, 3}, {49, 60, 54, 71, 5}};
    // Vertically the move is 12 + 11, so the tile's top goes from 60 to 37 and the filled row 17
    // shows from y 193.
    QTest::newRow("preset up v 11 shows the fill") << kTile + scrollPreset(None, 0, Up, 11, 3) << 0 << 0
                                                   << Rects {{6, 193, 293, 203, 3}, {60, 37, 65, 48, 5}};
    QTest::newRow("preset left and up") << kTile + scrollPreset(Left, 0, Up, 0, 3) << 0 << 0
                                        << Rects {{54, 48, 59, 59, 5}};
    QTest::newRow("preset left and up h 5 v 11 shows both fills")
        << scrollPreset(Left, 5, Up, 11, 3) << 0 << 0 << Rects {{289, 12, 293, 203, 3}, {6, 193, 293, 203, 3}};
    // A copy scroll turns the memory round.
    QTest::newRow("copy right, twice") << kTile + scrollCopy(Right, 0, None, 0) + scrollCopy(Right, 0, None, 0) << 0
                                       << 0 << Rects {{72, 60, 77, 71, 5}};
    QTest::newRow("copy left wraps column 0 to 49")
        << tile(5, 0, 5) + scrollCopy(Left, 5, None, 0) << 0 << 0 << Rects {{289, 60, 293, 71, 5}};
    // The first scroll brings the tile to column 0, still hidden by the frame; the second moves it
    // to column 1, where it can be checked.
    QTest::newRow("copy right wraps column 49 to 0")
        << tile(5, 49, 5) + scrollCopy(Right, 0, None, 0) + scrollCopy(Right, 0, None, 0) << 0 << 0
        << Rects {{6, 60, 11, 71, 5}};
    QTest::newRow("copy up wraps row 0 to 17")
        << tile(0, 10, 5) + scrollCopy(None, 0, Up, 11) << 0 << 0 << Rects {{60, 193, 65, 203, 5}};
    QTest::newRow("copy down wraps row 17 to 0")
        << tile(17, 10, 5) + scrollCopy(None, 0, Down, 0) + scrollCopy(None, 0, Down, 0) << 0 << 0
        << Rects {{60, 12, 65, 23, 5}};
    QTest::newRow("copy left and up wraps the corner")
        << tile(0, 0, 5) + scrollCopy(Left, 5, Up, 11) << 0 << 0 << Rects {{289, 193, 293, 203, 5}};
    // Both directions of one pack must act on the same tile: column 48 goes to 49 and row 0 wraps
    // to 17, the corner that the offsets uncover.
    QTest::newRow("copy right and up moves the wrapped row right")
        << tile(0, 48, 5) + scrollCopy(Right, 5, Up, 11) << 0 << 0 << Rects {{289, 193, 293, 203, 5}};
    // The tile goes from row 17, column 0 to row 0, column 49, and then to row 1, column 48, the
    // top right tile of the window.
    QTest::newRow("copy left and down, twice")
        << tile(17, 0, 5) + scrollCopy(Left, 0, Down, 0) + scrollCopy(Left, 0, Down, 0) << 0 << 0
        << Rects {{288, 12, 293, 23, 5}};
    QTest::newRow("copy right and down, twice")
        << tile(17, 49, 5) + scrollCopy(Right, 0, Down, 0) + scrollCopy(Right, 0, Down, 0) << 0 << 0
        << Rects {{6, 12, 11, 23, 5}};
    QTest::newRow("tile scrolled onto the frame is hidden")
        << tile(5, 1, 5) + scrollCopy(Left, 0, None, 0) << 0 << 0 << Rects {};
}

// The message names the box of wrong pixels and the first of them, which usually tells a wrong
// offset from a wrong colour.
void TstCdgScreen::picture()
{
    QFETCH(QByteArray, packs);
    QFETCH(int, border);
    QFETCH(int, window);
    QFETCH(Rects, rects);
    const QString diff = differences(show(packs), expected(border, window, rects));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// A leftward smooth scroll: offsets 1..5, then a tile's scroll with the offset back at 0. The
// content moves one pixel left at every step.
void TstCdgScreen::smoothScrollMovesOnePixelAStep()
{
    // The packs pile up and are replayed from the start at each step, so every check covers the
    // whole sequence so far.
    QByteArray packs = kTile;
    const int lefts[] = {59, 58, 57, 56, 55, 54};
    for (int step = 1; step <= 6; ++step) {
        // Offsets are absolute, not added up. The last pack has to move the memory by 6 and set
        // the offset to 0 together: 60 - 6 = 54, whereas keeping offset 5 would show the tile at
        // 49.
        packs += step < 6 ? scrollCopy(None, step, None, 0) : scrollCopy(Left, 0, None, 0);
        const int x = lefts[step - 1];
        const QString diff = differences(show(packs), expected(0, 0, {{x, 60, x + 5, 71, 5}}));
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(diff)));
    }
}

// Each four-bit component is expected to be doubled into eight bits, 1 to 0x11 and 12 to 0xCC,
// under a full alpha byte.
void TstCdgScreen::colourTable()
{
    CdgScreen screen;
    const QByteArray low = colours(false, {{15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {1, 2, 3}, {15, 15, 15}, {8, 4, 12}});
    const QByteArray high = colours(true, {{0, 0, 0}, {10, 11, 12}});
    for (const QByteArray& p : {low, high})
        QVERIFY(screen.applyPack(reinterpret_cast<const uint8_t*>(p.constData()), size_t(p.size())));
    // Entries 6 and 7 were not given and are black from the pack's zero bytes; 8 and 9 come from
    // the high pack, which shows that it starts at entry 8.
    const uint32_t want[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF112233, 0xFFFFFFFF, 0xFF8844CC, 0xFF000000,
        0xFF000000, 0xFF000000, 0xFFAABBCC};
    // Compared as hexadecimal text so that a failure prints readable colours.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(QString::number(screen.colour(i), 16), QString::number(want[i], 16));
}

void TstCdgScreen::packsOfOtherModesAndCutPacksChangeNothing()
{
    CdgScreen screen;
    QByteArray p = kTile;
    QVERIFY(screen.applyPack(reinterpret_cast<const uint8_t*>(p.constData()), size_t(p.size())));
    // Reading the flag also clears it. Without this call the tile's own change would still be
    // pending at the last takeChanged() below.
    QVERIFY(screen.takeChanged());
    const std::vector<uint8_t> before = show(kTile);
    // Had this pack been accepted, the preset would paint the whole screen in colour 9, so the
    // final comparison would notice it.
    p = pack(1, {9}, 8); // another mode
    QVERIFY(!screen.applyPack(reinterpret_cast<const uint8_t*>(p.constData()), size_t(p.size())));
    p = memoryPreset(9);
    // A valid preset, but announced as one byte short of a pack.
    QVERIFY(!screen.applyPack(reinterpret_cast<const uint8_t*>(p.constData()), size_t(p.size() - 1)));
    QVERIFY(!screen.applyPack(nullptr, 24));
    QVERIFY(!screen.takeChanged());
    std::vector<uint8_t> now(before.size());
    screen.render(now.data(), CdgScreen::kWidth);
    QVERIFY(now == before);
}

// One second of graphics: a white block of 4 x 4 tiles (x 60..83, y 60..107) on black, then at
// pack 101 a scroll with the horizontal offset 5. Picture n shows the screen after packs
// 0..10n, so picture 10 still shows the block where it was drawn and picture 11 shows it 5
// pixels further left (x 55..78).
void TstCdgScreen::workingVideoShowsTheOffsetAtItsPack()
{
    // CD+G plays 300 packs a second, which at 30 pictures a second is ten packs for each picture.
    // The zero packs in between have mode 0 and only pass the time.
    QByteArray file(300 * CdgScreen::kPackBytes, '\0');
    // Replaces exactly as many bytes as it inserts, so the file keeps its length and later packs
    // keep their times.
    const auto put = [&file](int index, const QByteArray& p) { file.replace(index * CdgScreen::kPackBytes, p.size(), p); };
    put(0, colours(false, {{0, 0, 0}, {15, 15, 15}}));
    put(1, memoryPreset(0));
    put(2, borderPreset(0));
    int index = 3;
    // The sixteen tiles take packs 3..18, well before picture 10 and clear of the scroll at pack
    // 101.
    for (int row = 5; row <= 8; ++row)
        for (int column = 10; column <= 13; ++column)
            put(index++, tile(row, column, 1));
    put(101, scrollPreset(None, 5, None, 0));
    const QString dir = tltest::freshDir("cdgvideo");
    QFile cdg(dir + "/song.cdg");
    QVERIFY(cdg.open(QIODevice::WriteOnly));
    QCOMPARE(cdg.write(file), qint64(file.size()));
    // Closing flushes the buffered data, so the converter reads the complete file from disk.
    cdg.close();

    DecodeMp3Cdg converter;
    QVERIFY2(converter.cdgtompeg1(cdg.fileName(), dir + "/song_v.mpg"), qPrintable(converter.m_errorText));
    QByteArray pictures[2];
    for (int n = 10; n <= 11; ++n) {
        int width = 0, height = 0;
        pictures[n - 10] = tltest::pictureRgb(dir + "/song_v.mpg", n, &width, &height);
        // brightness() computes its byte positions from the screen width, so the decoded pictures
        // must have exactly that size.
        QCOMPARE(width, CdgScreen::kWidth);
        QCOMPARE(height, CdgScreen::kHeight);
    }
    // The brightest component at y 84, the middle of the block.
    const auto brightness = [&pictures](int n, int x) {
        const QByteArray& rgb = pictures[n - 10];
        // Three bytes per pixel, in rows of the screen's width without padding.
        const int i = (84 * CdgScreen::kWidth + x) * 3;
        return qMax(qMax(int(uchar(rgb[i])), int(uchar(rgb[i + 1]))), int(uchar(rgb[i + 2])));
    };
    struct Probe
    {
        int picture, x;
        bool lit;
    };
    // The probes stay at least two pixels away from the block's edges, where compression blurs the
    // picture. x 57 and x 81 are read in both pictures and must swap: dark then lit, lit then
    // dark.
    for (const Probe& p : {Probe {10, 57, false}, Probe {10, 62, true}, Probe {10, 81, true}, Probe {11, 57, true},
             Probe {11, 76, true}, Probe {11, 81, false}, Probe {11, 86, false}}) {
        const int b = brightness(p.picture, p.x);
        // The video is lossy, so white and black are not expected exactly; the gap between 80 and
        // 160 makes a half-lit pixel fail either way.
        QVERIFY2(p.lit ? b > 160 : b < 80,
            qPrintable(QStringLiteral("picture %1 x %2: brightness %3").arg(p.picture).arg(p.x).arg(b)));
    }
}

TL_QTEST_CORE_MAIN(TstCdgScreen)
#include "tst_cdgscreen.moc"
