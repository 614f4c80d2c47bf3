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
