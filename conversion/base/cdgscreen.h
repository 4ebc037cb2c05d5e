// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The screen of CD+G graphics, driven pack by pack: a memory of 300 x 216 colour indices (50 x 18
// tiles of 6 x 12 pixels), a table of 16 colours, the border and the display offsets.
//
// What is shown: the display window of 288 x 192 pixels (x 6..293, y 12..203) shows the memory
// moved left by the horizontal offset (0..5) and up by the vertical offset (0..11); the frame
// around it, 6 pixels at the sides and 12 at the top and bottom, always shows the colour of the
// last memory or border preset. Tiles drawn into the outer tile columns and rows, and content
// scrolled there, stay in the memory out of sight until a scroll brings them into the window.
//
// The offsets are set only by the two scroll instructions: a memory preset clears the memory but
// leaves the window where it is.
class CdgScreen
{
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 216;
    static constexpr int kTileWidth = 6;
    static constexpr int kTileHeight = 12;
    static constexpr int kColumns = kWidth / kTileWidth;  // 50
    static constexpr int kRows = kHeight / kTileHeight;   // 18
    static constexpr int kPackBytes = 24;
    static constexpr int kMaxHorizontalOffset = kTileWidth - 1;
    static constexpr int kMaxVerticalOffset = kTileHeight - 1;

    CdgScreen();

    // Back to the state before the first pack: memory, border and colours all 0 (black), no
    // offset.
    void reset();

    // Applies one pack of size bytes. True when it is a graphics command pack (a picture is due
    // at its time, even when the command changed nothing); false for packs of other modes and
    // for a pack shorter than kPackBytes, which change nothing.
    bool applyPack(const uint8_t* pack, size_t size);

    // The picture as shown (see above), one colour index a pixel, rows of stride bytes.
    void render(uint8_t* indices, int stride) const;
    // Colour i of the table as 0xAARRGGBB (opaque; 4-bit components c shown as c * 17).
    uint32_t colour(int i) const { return m_colours[size_t(i & 15)]; }

    // True when the shown picture may differ from the one at the last call (then cleared).
    bool takeChanged();

private:
    void preset(int c);
    void presetBorder(int c);
    void drawTile(const uint8_t* data, bool exclusiveOr);
    void scroll(const uint8_t* data, bool copy);
    void loadColours(const uint8_t* data, int first);

    std::array<uint8_t, size_t(kWidth) * kHeight> m_memory {};
    std::array<uint32_t, 16> m_colours {};
    uint8_t m_border = 0;
    int m_hOffset = 0;
    int m_vOffset = 0;
    bool m_changed = true;
};
