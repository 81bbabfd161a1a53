# ovt_bench_smoke(case driver [more arguments])
# With the tests, each benchmark driver also runs once at a tiny size
# (bench/common/smoke.py), so a driver that no longer runs fails the suite
# instead of the next measurement. No figure is checked.
function(ovt_bench_smoke case driver)
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_test(NAME bench_${case}
    COMMAND ${OVT_PYTHON3} ${PROJECT_SOURCE_DIR}/bench/common/smoke.py ${case}
            $<TARGET_FILE:${driver}> ${ARGN})
  set_tests_properties(bench_${case} PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# The scripts' shared goal table and pairing helper.
if(BUILD_TESTING)
  add_test(NAME bench_goals COMMAND ${OVT_PYTHON3} ${PROJECT_SOURCE_DIR}/bench/common/pairs_test.py)
  set_tests_properties(bench_goals PROPERTIES TIMEOUT 120)
endif()
