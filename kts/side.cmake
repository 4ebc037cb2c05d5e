# SPDX-License-Identifier: GPL-3.0-or-later
# The library's push-model and monophonic interfaces (Fx, iKts, Retune) and the transcribe
# processor, added to the kts library. Included from kts/CMakeLists.txt.
target_sources(kts PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/kts_side.h
  ${CMAKE_CURRENT_LIST_DIR}/ktssample16.h
  ${CMAKE_CURRENT_LIST_DIR}/ktsfxchannel.h
  ${CMAKE_CURRENT_LIST_DIR}/ktsfxchannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ktsfxhandle.h
  ${CMAKE_CURRENT_LIST_DIR}/ktsfxhandle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ktsretune.h
  ${CMAKE_CURRENT_LIST_DIR}/ktsretune.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iktschannel.h
  ${CMAKE_CURRENT_LIST_DIR}/iktschannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iktsgroup.h
  ${CMAKE_CURRENT_LIST_DIR}/iktsgroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ktstranscribeprocessor.h
  ${CMAKE_CURRENT_LIST_DIR}/ktstranscribeprocessor.cpp)
