# SPDX-License-Identifier: GPL-3.0-or-later
target_sources(tltesthelpers PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/common/mediamaker.cpp)
