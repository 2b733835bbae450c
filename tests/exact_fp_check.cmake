# Builds oddrank's source outside the build system with floating-point
# options that license the compiler to change the kernels' arithmetic, and
# checks what comes of it:
#   EXPECT=refused  the compile must stop with the kernels' own #error;
#   EXPECT=exact    the program must build and answer values that such a
#                   build, unguarded, got wrong (the AVX-512 and the AVX2
#                   kernel each missed a divisor of one of them).
# cmake -DCOMPILER=... -DSOURCE_DIR=... -DWORK_DIR=... -DEXPECT=refused|exact
#       "-DFLAGS=-O2;-ffast-math" [-DRUN_PREFIX=emulator;args] -P exact_fp_check.cmake
foreach(var COMPILER SOURCE_DIR WORK_DIR EXPECT FLAGS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "exact_fp_check: ${var} is not set")
  endif()
endforeach()

set(common -std=c++17 -DPROGRAM_VERSION="fp" -I${SOURCE_DIR} ${SOURCE_DIR}/oddrank/oddrank.cpp)
if(EXPECT STREQUAL "refused")
  execute_process(COMMAND ${COMPILER} ${FLAGS} -fsyntax-only ${common}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "compiled with ${FLAGS}: the kernels' guard did not refuse it")
  endif()
  if(NOT err MATCHES "oddrank's kernels need exact IEEE double arithmetic")
    message(FATAL_ERROR "the compile with ${FLAGS} failed, but not on the kernels' guard:\n${err}")
  endif()
  message(STATUS "refused, as it must be: ${FLAGS}")
  return()
endif()

string(MAKE_C_IDENTIFIER "${FLAGS}" name)
file(MAKE_DIRECTORY ${WORK_DIR})
set(program ${WORK_DIR}/oddrank_${name})
execute_process(COMMAND ${COMPILER} ${FLAGS} -o ${program} ${common}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build with ${FLAGS} failed:\n${err}")
endif()
# 1943107 * 1960093, and 1259 * 1451.
foreach(value 3808670428951 1826809)
  file(WRITE ${WORK_DIR}/input_${name} "1 ${value}\n")
  execute_process(COMMAND ${RUN_PREFIX} ${program} INPUT_FILE ${WORK_DIR}/input_${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${value} 4\n")
    message(FATAL_ERROR "built with ${FLAGS}, oddrank answered '1 ${value}' with '${out}' (status ${status}, "
                        "${err}); the answer is '${value} 4'")
  endif()
endforeach()
message(STATUS "exact with ${FLAGS}")
