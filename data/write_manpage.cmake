# Runs `quavera-cli --manpage` and writes the page, plain and compressed as Debian installs it.
# Called by the build with -DCLI=<the tool> -DOUT=<page>.
execute_process(COMMAND ${CLI} --manpage OUTPUT_FILE ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "quavera-cli --manpage failed: ${result}")
endif()
file(REMOVE ${OUT}.gz)
execute_process(COMMAND gzip -9 -n -k ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed: ${result}")
endif()
