# Builds oddrank's source outside the build system with floating-point
# options that license the compiler to change the kernels' arithmetic, and
# checks what comes of it:
#   EXPECT=refused  the compile must stop with the kernels' own #error;
#   EXPECT=exact    the program and every kernel this CPU runs (through
#                   tests/kernel_probe.cpp) must build and answer values that
#                   such a build, unguarded, got wrong (the AVX-512 and the
#                   AVX2 kernel each missed a divisor of one of them).
# cmake -DCOMPILER=... -DSOURCE_DIR=... -DWORK_DIR=... -DEXPECT=refused|exact
#       "-DFLAGS=-O2;-ffast-math" [-DRUN_PREFIX=emulator;args] -P exact_fp_check.cmake
foreach(var COMPILER SOURCE_DIR WORK_DIR EXPECT FLAGS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "exact_fp_check: ${var} is not set")
  endif()
endforeach()

if(EXPECT STREQUAL "refused")
  execute_process(COMMAND ${COMPILER} ${FLAGS} -fsyntax-only -std=c++17 -DPROGRAM_VERSION="fp" -I${SOURCE_DIR}
                          ${SOURCE_DIR}/oddrank/oddrank.cpp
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
set(probe ${WORK_DIR}/kernel_probe_${name})
foreach(build "${program};${SOURCE_DIR}/oddrank/oddrank.cpp" "${probe};${SOURCE_DIR}/tests/kernel_probe.cpp")
  list(GET build 0 output)
  list(GET build 1 source)
  execute_process(COMMAND ${COMPILER} ${FLAGS} -std=c++17 -DPROGRAM_VERSION="fp" -I${SOURCE_DIR} -o ${output}
                          ${source} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the build of ${source} with ${FLAGS} failed:\n${err}")
  endif()
endforeach()
# 1943107 * 1960093, and 1259 * 1451: the program with the kernel it
# chooses, then each kernel this CPU runs.
set(values 3808670428951 1826809)
foreach(value IN LISTS values)
  file(WRITE ${WORK_DIR}/input_${name} "1 ${value}\n")
  execute_process(COMMAND ${RUN_PREFIX} ${program} INPUT_FILE ${WORK_DIR}/input_${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${value} 4\n")
    message(FATAL_ERROR "built with ${FLAGS}, oddrank answered '1 ${value}' with '${out}' (status ${status}, "
                        "${err}); the answer is '${value} 4'")
  endif()
endforeach()
set(smallest_3808670428951 1943107)
set(smallest_1826809 1259)
set(ran "")
foreach(kernel avx512 avx2 neon plain)
  foreach(value IN LISTS values)
    execute_process(COMMAND ${RUN_PREFIX} ${probe} ${kernel} ${value} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    if(status EQUAL 0)
      if(NOT out STREQUAL "${smallest_${value}}\n")
        message(FATAL_ERROR "built with ${FLAGS}, the ${kernel} kernel gave ${out} for ${value}, "
                            "not ${smallest_${value}}")
      endif()
      list(APPEND ran ${kernel})
    elseif(NOT status EQUAL 2 AND NOT status EQUAL 3) # not in this build, not on this CPU
      message(FATAL_ERROR "kernel_probe ${kernel} ${value} failed: status ${status}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES ran)
message(STATUS "exact with ${FLAGS}: the program and the kernels ${ran}")
