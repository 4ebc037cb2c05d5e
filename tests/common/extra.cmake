target_sources(tltesthelpers PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/common/mediamaker.cpp)
