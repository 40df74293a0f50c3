# Builds the two-layer scratch project in tests/cmake/layer_link twice: as it
# is, which must link, and with its lower layer calling a free function of the
# upper one, which must fail to link the lower layer on its own (and only
# that). Run with cmake -P, given SOURCE_DIR, WORK_DIR, MODULE and
# CXX_COMPILER.
function(scratch_build call_up result_var output_var)
  set(build ${WORK_DIR}/call_up_${call_up})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja
            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DVARNEL_LAYERS_MODULE=${MODULE} -DCALL_UP=${call_up}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the scratch project (CALL_UP=${call_up}) did not configure:\n${out}")
  endif()
  # Keeps going past a failed link, so that the program is tried as well.
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} -- -k 0 RESULT_VARIABLE built OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  set(${result_var} ${built} PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

scratch_build(OFF built out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the scratch project that keeps to its layers did not build:\n${out}")
endif()

scratch_build(ON built out)
if(built EQUAL 0)
  message(FATAL_ERROR "a lower layer calling the upper one linked:\n${out}")
endif()
if(NOT out MATCHES "undefined reference to `UpperTwice\\(int\\)'")
  message(FATAL_ERROR "the build failed, but not on the call up the ladder:\n${out}")
endif()
if(NOT out MATCHES "varnel_lower_linked")
  message(FATAL_ERROR "the call up the ladder failed elsewhere than the lower layer's own link:\n${out}")
endif()
if(NOT EXISTS ${WORK_DIR}/call_up_ON/program)
  message(FATAL_ERROR "the program, which may link every layer, failed as well:\n${out}")
endif()
