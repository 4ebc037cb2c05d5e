# Tests of the push-model and monophonic interfaces and the transcribe processor.
# Included from tests/kts/CMakeLists.txt.
tl_add_qtest(test_ktsretune SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ktsretune.cpp ${CMAKE_CURRENT_LIST_DIR}/sidesignals.h
  LIBS kts Qt5::Test LABELS kts)
target_include_directories(test_ktsretune PRIVATE ${PROJECT_SOURCE_DIR})
