// SPDX-License-Identifier: GPL-3.0-or-later
#include "cdgscreenwriter.h"

#include <cstdio>
#include <map>

namespace {

// Builds a CD+G track in memory and writes it out in one go. The constructor lays down a fixed
// timeline of zeroed packs; the drawing methods build packs with makePack and hand them to place,
// which puts each in the first free slot at or after its time. Packs asked for at the same time
// thus keep the order of the calls. save writes the whole timeline, unused slots included.
enum Instruction { kMemoryPreset = 1, kBorderPreset = 2, kTileNormal = 6, kLoadColoursLow = 30 };

// 5 x 7 glyphs, one text row per pixel row, '#' lit.
const std::map<char, std::array<const char*, 7>>& font()
{
    static const std::map<char, std::array<const char*, 7>> glyphs = {
        {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
        {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
        {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
        {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
        {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
        {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
        {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
        {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
        {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
        {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
        {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
        {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
        {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
        {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
        {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
        {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
        {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
        {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
        {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
        {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
        {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
        {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
        {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
        {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
        {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
        {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
        {'.', {"     ", "     ", "     ", "     ", "     ", "     ", "  #  "}},
        {',', {"     ", "     ", "     ", "     ", "     ", "  #  ", " #   "}},
        {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
        {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    };
    return glyphs;
}

} // namespace

// The length is fixed here: 2.5 seconds give 750 packs. m_used takes its size from m_packs, which
// works because m_packs is declared first in the class.
CdgScreenWriter::CdgScreenWriter(double seconds)
    : m_packs(static_cast<size_t>(seconds * kPacksPerSecond), Pack {})
    , m_used(m_packs.size(), false)
{ }

CdgScreenWriter::Pack CdgScreenWriter::makePack(int instruction, const std::vector<uint8_t>& data)
{
    Pack p {};
    p[0] = 0x09; // CD+G command
    p[1] = static_cast<uint8_t>(instruction & 0x3F);
    // Values past the 16th are ignored; bytes 2, 3 and 20 to 23, the parity fields of a CD+G pack,
    // stay zero.
    for (size_t i = 0; i < data.size() && i < 16; ++i)
        p[4 + i] = static_cast<uint8_t>(data[i] & 0x3F);
    return p;
}

void CdgScreenWriter::place(double t, const Pack& pack)
{
    size_t i = t <= 0 ? 0 : static_cast<size_t>(t * kPacksPerSecond);
    // A taken slot is not overwritten, so a burst spreads forward: nine tiles asked for at 0.5 s
    // fill slots 150 to 158 when those are free.
    while (i < m_used.size() && m_used[i])
        ++i;
    if (i >= m_used.size())
        return; // past the end of the song
    m_packs[i] = pack;
    m_used[i] = true;
}

void CdgScreenWriter::clear(double t, int c)
{
    place(t, makePack(kMemoryPreset, {static_cast<uint8_t>(c), 0}));
    place(t, makePack(kBorderPreset, {static_cast<uint8_t>(c)}));
}

void CdgScreenWriter::loadColours(double t, const std::vector<std::array<int, 3>>& rgb)
{
    std::vector<uint8_t> data;
    for (size_t i = 0; i < 8; ++i) {
        // The instruction sets all eight colours at once, so those missing from rgb are sent as
        // black.
        const std::array<int, 3> c = i < rgb.size() ? rgb[i] : std::array<int, 3> {0, 0, 0};
        // Twelve bits are split over two 6-bit values, rrrrgg and ggbbbb: {15, 13, 0} gives 63 and
        // 16. Components must be 0 to 15, or blue would spill into the green bits.
        data.push_back(static_cast<uint8_t>(((c[0] << 2) | (c[1] >> 2)) & 0x3F));
        data.push_back(static_cast<uint8_t>((((c[1] & 3) << 4) | c[2]) & 0x3F));
    }
    place(t, makePack(kLoadColoursLow, data));
}

void CdgScreenWriter::drawText(double t, int row, int column, const std::string& text, int fg, int bg)
{
    for (size_t k = 0; k < text.size(); ++k) {
        const int col = column + static_cast<int>(k);
        // Characters off the screen use no pack, but the column still advances: text starting at
        // column -2 shows from its third character on.
        if (row < 0 || row >= kRows || col < 0 || col >= kColumns)
            continue;
        std::vector<uint8_t> data = {
            static_cast<uint8_t>(bg), static_cast<uint8_t>(fg), static_cast<uint8_t>(row), static_cast<uint8_t>(col)};
        // A character without a glyph, such as a space, still sends a tile of background, which
        // erases what stood in that cell.
        const auto glyph = font().find(text[k]);
        // 12 pixel rows: 2 blank, 7 of glyph, 3 blank; 6 pixels a row, bit 5 leftmost.
        for (int y = 0; y < 12; ++y) {
            uint8_t bits = 0;
            const int gy = y - 2;
            if (glyph != font().end() && gy >= 0 && gy < 7) {
                for (int x = 0; x < 5; ++x) {
                    // Columns 0 to 4 go to bits 5 to 1, so a row with both ends lit becomes 34;
                    // bit 0 stays clear as the gap to the next character.
                    if (glyph->second[gy][x] == '#')
                        bits |= static_cast<uint8_t>(1 << (5 - x));
                }
            }
            data.push_back(bits);
        }
        place(t, makePack(kTileNormal, data));
    }
}

bool CdgScreenWriter::save(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (const Pack& p : m_packs)
        ok = ok && std::fwrite(p.data(), 1, p.size(), f) == p.size();
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered data may fail only when flushed.
    return std::fclose(f) == 0 && ok;
}
