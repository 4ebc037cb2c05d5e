// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes CD+G graphics: 24-byte packs, 300 per second, four per CD sector, no header. The
// screen is 50 x 18 tiles of 6 x 12 pixels; text is drawn one character per tile with a
// built-in 5 x 7 upper-case font.
class CdgScreenWriter
{
public:
    static constexpr int kPacksPerSecond = 300;
    static constexpr int kColumns = 50;
    static constexpr int kRows = 18;

    explicit CdgScreenWriter(double seconds);

    // Clears the screen and the border to colour index c at time t (seconds).
    void clear(double t, int c);
    // Loads colours 0..7 (4-bit red, green, blue each) at time t.
    void loadColours(double t, const std::vector<std::array<int, 3>>& rgb);
    // Draws text with its first character at tile (row, column), foreground colour fg on
    // background colour bg, at time t or as soon after as free packs allow. Characters the
    // font lacks are drawn blank.
    void drawText(double t, int row, int column, const std::string& text, int fg, int bg);

    // Writes all packs to path; false when the file cannot be written.
    bool save(const std::string& path) const;

private:
    using Pack = std::array<uint8_t, 24>;
    void place(double t, const Pack& pack);
    static Pack makePack(int instruction, const std::vector<uint8_t>& data);

    std::vector<Pack> m_packs;
    std::vector<bool> m_used;
};
