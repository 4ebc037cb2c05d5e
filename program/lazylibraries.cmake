# SPDX-License-Identifier: GPL-3.0-or-later
# FFmpeg and FluidSynth (with what they pull in, well over a hundred shared libraries and most of
# the start's loading time), PortAudio and ALSA (with JACK) and FFTW are linked lazily into the
# program: stubs of their functions (lazylibraries.py) load them on the first call, and start-up
# loads them on a worker thread after the first frame (program/lazylibraries.h). Only the program is linked so; the tests and
# tools link the libraries as usual. x86-64 Linux only; not under the sanitizers, whose runtime
# must see every library from the start.
# The CD libraries are not among them: the rip dialog asks them for the drives at start.
option(TL_LAZY_LIBRARIES "Load FFmpeg, FluidSynth, PortAudio and FFTW after the first frame" ON)
set(TL_LAZY_LIBRARY_FILES ${FFMPEG_LINK_LIBRARIES} ${FLUIDSYNTH_LINK_LIBRARIES} ${PORTAUDIO_LINK_LIBRARIES}
  ${ALSA_LINK_LIBRARIES} ${FFTW_LINK_LIBRARIES})
# Their own dependencies on the C library's parts (libm, libpthread) stay with the system.
list(FILTER TL_LAZY_LIBRARY_FILES INCLUDE REGEX "\\.so$")
list(FILTER TL_LAZY_LIBRARY_FILES EXCLUDE REGEX "/lib(m|pthread|dl|rt|c)\\.so$")
list(REMOVE_DUPLICATES TL_LAZY_LIBRARY_FILES)
find_package(Python3 COMPONENTS Interpreter)
if(TL_LAZY_LIBRARIES AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"
   AND NOT TL_SANITIZE AND NOT TL_TSAN AND Python3_Interpreter_FOUND AND CMAKE_NM AND TL_LAZY_LIBRARY_FILES)
  enable_language(ASM)
  set(TL_LAZY_DIR ${CMAKE_CURRENT_BINARY_DIR}/lazylibraries)
  file(MAKE_DIRECTORY ${TL_LAZY_DIR})
  add_custom_command(
    OUTPUT ${TL_LAZY_DIR}/lazylibraries.S ${TL_LAZY_DIR}/lazylibraries.inc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/program/lazylibraries.py
            ${TL_LAZY_DIR}/lazylibraries.S ${TL_LAZY_DIR}/lazylibraries.inc ${CMAKE_NM} ${TL_LAZY_LIBRARY_FILES}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/program/lazylibraries.py ${TL_LAZY_LIBRARY_FILES}
    COMMENT "Lazy-loading stubs"
    VERBATIM)
  target_sources(Tunelance PRIVATE program/lazylibraries.cpp ${TL_LAZY_DIR}/lazylibraries.S
                                   ${TL_LAZY_DIR}/lazylibraries.inc)
  set_source_files_properties(program/lazylibraries.cpp PROPERTIES
    COMPILE_DEFINITIONS TL_LAZY_LIBRARIES OBJECT_DEPENDS ${TL_LAZY_DIR}/lazylibraries.inc)
  target_include_directories(Tunelance PRIVATE ${TL_LAZY_DIR})
  # The stubs define every function the program calls in them: the libraries drop out of its
  # list of needed ones.
  target_link_options(Tunelance PRIVATE "LINKER:--as-needed")
  target_link_libraries(Tunelance PRIVATE ${CMAKE_DL_LIBS})
  message(STATUS "Libraries loaded after the first frame: ${TL_LAZY_LIBRARY_FILES}")
  # The system's tools no longer see these libraries in the program: the package names them
  # (packaging/) and its check reads them from here.
  string(REPLACE ";" "\n" _tl_lazy_lines "${TL_LAZY_LIBRARY_FILES}")
  file(WRITE ${TL_LAZY_DIR}/libraries.txt "${_tl_lazy_lines}\n")
  set(TL_LAZY_LINKED ${TL_LAZY_LIBRARY_FILES})
else()
  set(TL_LAZY_LINKED "")
  file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/lazylibraries/libraries.txt)
  target_sources(Tunelance PRIVATE program/lazylibraries.cpp)
endif()
