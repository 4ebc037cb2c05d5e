// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/cdgscreen.h"

#include <algorithm>

namespace {

// A pack: byte 0 mode and item, byte 1 instruction, bytes 2-3 parity, 4-19 data, 20-23 parity.
// Only the low six bits of each byte carry the subchannel's symbols.
constexpr uint8_t kSymbol = 0x3F;
constexpr uint8_t kGraphicsMode = 9;
constexpr int kDataOffset = 4;

enum Instruction : uint8_t {
    MemoryPreset = 1,
    BorderPreset = 2,
    TileBlock = 6,
    ScrollPreset = 20,
    ScrollCopy = 24,
    TransparentColour = 28,
    ColoursLow = 30,
    ColoursHigh = 31,
    TileBlockXor = 38,
};

// The frame of the screen: the window inside it is what the offsets move.
constexpr int kLeft = CdgScreen::kTileWidth;
constexpr int kRight = CdgScreen::kWidth - CdgScreen::kTileWidth;
constexpr int kTop = CdgScreen::kTileHeight;
constexpr int kBottom = CdgScreen::kHeight - CdgScreen::kTileHeight;

bool inBorder(int x, int y)
{
    return x < kLeft || x >= kRight || y < kTop || y >= kBottom;
}

} // namespace

CdgScreen::CdgScreen()
{
    reset();
}

void CdgScreen::reset()
{
    m_memory.fill(0);
    m_colours.fill(0xFF000000u);
    m_border = 0;
    m_hOffset = 0;
    m_vOffset = 0;
    m_changed = true;
}

bool CdgScreen::takeChanged()
{
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

bool CdgScreen::applyPack(const uint8_t* pack, size_t size)
{
    if (!pack || size < size_t(kPackBytes) || (pack[0] & kSymbol) != kGraphicsMode)
        return false;
    const uint8_t* data = pack + kDataOffset;
    switch (pack[1] & kSymbol) {
    case MemoryPreset:
        // Discs send it several times in a row (its repeat count 0, 1, ...) so that one survives
        // a read error; every copy presets the same colour.
        preset(data[0] & 15);
        break;
    case BorderPreset:
        presetBorder(data[0] & 15);
        break;
    case TileBlock:
    case TileBlockXor:
        drawTile(data, (pack[1] & kSymbol) == TileBlockXor);
        break;
    case ScrollPreset:
    case ScrollCopy:
        scroll(data, (pack[1] & kSymbol) == ScrollCopy);
        break;
    case ColoursLow:
    case ColoursHigh:
        loadColours(data, (pack[1] & kSymbol) == ColoursLow ? 0 : 8);
        break;
    case TransparentColour: // only matters over a background picture, which the screen has not
    default:
        break;
    }
    return true;
}

void CdgScreen::preset(int c)
{
    m_memory.fill(uint8_t(c));
    m_border = uint8_t(c);
    m_changed = true;
}

void CdgScreen::presetBorder(int c)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (inBorder(x, y))
                m_memory[size_t(y) * kWidth + size_t(x)] = uint8_t(c);
    m_border = uint8_t(c);
    m_changed = true;
}

void CdgScreen::drawTile(const uint8_t* data, bool exclusiveOr)
{
    const uint8_t c0 = data[0] & 15;
    const uint8_t c1 = data[1] & 15;
    const int row = data[2] & 0x1F;
    const int column = data[3] & kSymbol;
    if (row >= kRows || column >= kColumns)
        return;
    for (int line = 0; line < kTileHeight; ++line) {
        const uint8_t bits = data[4 + line] & kSymbol;
        uint8_t* out = &m_memory[size_t(row * kTileHeight + line) * kWidth + size_t(column * kTileWidth)];
        for (int i = 0; i < kTileWidth; ++i) {
            const uint8_t c = (bits >> (kTileWidth - 1 - i)) & 1 ? c1 : c0; // bit 5 is the leftmost pixel
            out[i] = exclusiveOr ? uint8_t((out[i] ^ c) & 15) : c;
        }
    }
    m_changed = true;
}

void CdgScreen::scroll(const uint8_t* data, bool copy)
{
    const uint8_t fill = data[0] & 15;
    const int h = data[1] & kSymbol;
    const int v = data[2] & kSymbol;
    // The offset fields hold 0..7 and 0..15; the window moves at most one pixel short of a tile.
    m_hOffset = std::min(h & 7, kMaxHorizontalOffset);
    m_vOffset = std::min(v & 15, kMaxVerticalOffset);
    // The command fields: 1 moves the memory a tile right (down), 2 a tile left (up).
    const int hCommand = (h >> 4) & 3;
    const int vCommand = (v >> 4) & 3;
    const int dx = hCommand == 1 ? kTileWidth : hCommand == 2 ? -kTileWidth : 0;
    const int dy = vCommand == 1 ? kTileHeight : vCommand == 2 ? -kTileHeight : 0;
    m_changed = true;
    if (dx == 0 && dy == 0)
        return;
    const auto old = m_memory;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            int sx = x - dx;
            int sy = y - dy;
            const bool outside = sx < 0 || sx >= kWidth || sy < 0 || sy >= kHeight;
            uint8_t c = fill;
            if (!outside || copy) {
                // A copy scroll turns the memory round: what leaves one edge comes in at the
                // opposite one, moved along the other axis as well.
                sx = (sx + kWidth) % kWidth;
                sy = (sy + kHeight) % kHeight;
                c = old[size_t(sy) * kWidth + size_t(sx)];
            }
            m_memory[size_t(y) * kWidth + size_t(x)] = c;
        }
    }
}

void CdgScreen::loadColours(const uint8_t* data, int first)
{
    for (int i = 0; i < 8; ++i) {
        // Twelve bits a colour over two symbols: rrrrgg, ggbbbb.
        const int hi = data[2 * i] & kSymbol;
        const int lo = data[2 * i + 1] & kSymbol;
        const uint32_t r = uint32_t(hi >> 2) * 17;
        const uint32_t g = uint32_t(((hi & 3) << 2) | (lo >> 4)) * 17;
        const uint32_t b = uint32_t(lo & 15) * 17;
        m_colours[size_t(first + i)] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    m_changed = true;
}

void CdgScreen::render(uint8_t* indices, int stride) const
{
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* out = indices + ptrdiff_t(y) * stride;
        if (y < kTop || y >= kBottom) {
            std::fill(out, out + kWidth, m_border);
            continue;
        }
        std::fill(out, out + kLeft, m_border);
        std::fill(out + kRight, out + kWidth, m_border);
        const uint8_t* in = &m_memory[size_t(y + m_vOffset) * kWidth + size_t(kLeft + m_hOffset)];
        std::copy(in, in + (kRight - kLeft), out + kLeft);
    }
}
