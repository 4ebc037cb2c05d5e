// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Source file names in debug lines: the path of a file within the source tree
// ("equalizer/eqsound.cpp"), never the folders of the machine it was built on.

#include <cstddef>

namespace SourceFile {

constexpr std::size_t length(const char* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

constexpr bool startsWith(const char* s, const char* prefix, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] != prefix[i])
            return false;
    }
    return true;
}

// This header's own path as the build names it, and the part of it that lies in the tree.
constexpr const char kSelf[] = __FILE__;
constexpr const char kSelfInTree[] = "base/sourcefile.h";

// How long the build's name for the source root is (everything before kSelfInTree in kSelf).
constexpr std::size_t rootLength()
{
    const std::size_t self = length(kSelf);
    const std::size_t tail = length(kSelfInTree);
    return self >= tail && startsWith(kSelf + (self - tail), kSelfInTree, tail) ? self - tail : 0;
}

// path (a __FILE__) relative to the source root; its file name alone when it does not lie under
// the root as this header sees it.
constexpr const char* relative(const char* path)
{
    const std::size_t root = rootLength();
    if (root > 0 && startsWith(path, kSelf, root))
        return path + root;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

} // namespace SourceFile

// The current source file's path within the source tree, for debug lines.
#define TL_SOURCE_FILE (SourceFile::relative(__FILE__))
