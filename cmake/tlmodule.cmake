# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per subsystem and tier. Each names the modules and packages it uses, and
# the build holds it to that list: beside every module a small program links the whole module
# against what it declares and nothing else, so a call into an undeclared module (one that would
# make two subsystems lean on each other) fails the build where it is made.
#
#   tl_module(<name> TIER base|engine|ui DEPENDS <modules and packages>...)
#
# The subsystem's own CMakeLists.txt then lists the module's files with target_sources(). The
# aggregates tlbase, tlengine and tlui gather every module of their tier and the tiers below, for
# the tests and benchmarks that start the whole program.

set(TL_MODULE_PROBE_MAIN ${CMAKE_BINARY_DIR}/tl_module_probe_main.cpp)
if(NOT EXISTS ${TL_MODULE_PROBE_MAIN})
  file(WRITE ${TL_MODULE_PROBE_MAIN} "int main() { return 0; }\n")
endif()

function(tl_module name)
  cmake_parse_arguments(M "" "TIER" "DEPENDS" ${ARGN})
  if(NOT M_TIER MATCHES "^(base|engine|ui)$")
    message(FATAL_ERROR "tl_module(${name}): TIER must be base, engine or ui")
  endif()
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TL_MODULES_${M_TIER} ${name})
  # The module's link check (not under the fuzzers, whose build has no programs but theirs).
  if(NOT TL_FUZZ)
    add_executable(${name}_links ${TL_MODULE_PROBE_MAIN})
    target_link_libraries(${name}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
  endif()
endfunction()

# tl_tier_aggregate(<name> TIER <tier> [DEPENDS ...]): an interface library of every module of the
# tier, on top of DEPENDS (the aggregate of the tier below).
function(tl_tier_aggregate name)
  cmake_parse_arguments(M "" "TIER" "DEPENDS" ${ARGN})
  get_property(modules GLOBAL PROPERTY TL_MODULES_${M_TIER})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${M_DEPENDS} ${modules})
endfunction()
