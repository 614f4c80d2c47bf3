# Windows programs built here run under Wine, in a prefix of the build's own.
find_program(QV_WINE wine REQUIRED)
set(QV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${QV_WINEPREFIX})

# The prefix is made once, before any Wine test; Wine tests run one at a time.
function(qv_wine_setup_fixture)
  add_test(NAME wine_prefix_init
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${QV_WINEPREFIX} --init)
  set_tests_properties(wine_prefix_init PROPERTIES FIXTURES_SETUP wine_prefix RUN_SERIAL ON)
endfunction()

# add_test for a Windows executable, run under Wine with the prefix ready.
function(qv_add_wine_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix RUN_SERIAL ON
                                          TIMEOUT 300)
endfunction()

# A Windows test host: an executable of SOURCES plus what every host shares
# (guard-paged buffers, loading the plug-in, counting checks), built after
# the plug-in and KRM32.dll, and the Wine test TEST running it on
# Quorvandine.krm with ARGS. LIBS: Windows libraries it links. Every host
# links the renderer core: the hosts that compile the stand-in KRM32
# library's source in for frames of their own get its decoration from there.
function(qv_add_wine_host name)
  cmake_parse_arguments(PARSE_ARGV 1 host "" "TEST" "SOURCES;LIBS;ARGS")
  add_executable(${name} ${host_SOURCES}
                 ${PROJECT_SOURCE_DIR}/tests/support/guarded_buffer.cpp
                 ${PROJECT_SOURCE_DIR}/tests/win/support/host_checks.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE qv_core)
  if(host_LIBS)
    target_link_libraries(${name} PRIVATE ${host_LIBS})
  endif()
  qv_warnings(${name})
  add_dependencies(${name} Quorvandine krm32)
  qv_add_wine_test(${host_TEST} ${name} ${CMAKE_BINARY_DIR}/Quorvandine.krm ${host_ARGS})
endfunction()
