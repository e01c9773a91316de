# Runs the build's compiler over SOURCE: once with no case defined, which must compile, then once
# for each of CASES, which must fail, and fail at the failed Result's conversion.
# Usage: cmake -DCOMPILER=... -DSOURCE=... -DINCLUDE=... -DCASES=A,B -P check.cmake
set(flags -std=c++20 -fsyntax-only -I${INCLUDE})
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the control case does not compile:\n${errors}")
endif()
string(REPLACE "," ";" cases "${CASES}")
foreach(case IN LISTS cases)
  execute_process(COMMAND ${COMPILER} ${flags} -D${case} ${SOURCE}
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status EQUAL 0)
    message(FATAL_ERROR "${case} compiles, and must not")
  endif()
  if(NOT errors MATCHES "Failure")
    message(FATAL_ERROR "${case} fails, but not at the failed Result:\n${errors}")
  endif()
  message(STATUS "${case}: refused")
endforeach()
