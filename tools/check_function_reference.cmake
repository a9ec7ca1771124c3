# Fails when the checked-in function reference differs from what the generator prints.
# Run by CTest with GENERATOR, CHECKED_IN and PRINTED set.
execute_process(COMMAND ${GENERATOR} OUTPUT_FILE ${PRINTED} RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed (${generated})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CHECKED_IN} ${PRINTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR
    "docs/functions.md is not what the function registries give (compare ${PRINTED}).\n"
    "Regenerate it with: cmake --build <build dir> --target update_function_reference")
endif()
