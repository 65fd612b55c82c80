# Runs a fuzz target once on every file of a folder (its regression inputs); fails at the
# first input the target does not pass.
#   cmake -DFUZZER=TARGET -DFOLDER=FOLDER -P run_each_input.cmake
file(GLOB inputs ${FOLDER}/*)
list(LENGTH inputs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no inputs in ${FOLDER}")
endif()
execute_process(COMMAND ${FUZZER} -runs=1 ${inputs} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on an input of ${FOLDER} (status ${status})")
endif()
message(STATUS "${count} inputs passed")
