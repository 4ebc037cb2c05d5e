# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the push-model and monophonic interfaces and the transcribe processor.
# Included from tests/kts/CMakeLists.txt.
foreach(_side_test test_ktsfx test_ikts test_ktsretune test_ktstranscribe test_ktssidealloc)
  tl_add_qtest(${_side_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_side_test}.cpp ${CMAKE_CURRENT_LIST_DIR}/sidesignals.h
    LIBS kts Qt5::Test LABELS kts)
  target_include_directories(${_side_test} PRIVATE ${PROJECT_SOURCE_DIR})
endforeach()
