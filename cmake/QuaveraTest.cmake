# quavera_add_test(NAME SOURCES a.cpp ... LIBS lib ... [TIMEOUT seconds])
# Builds one QtTest executable and registers it with CTest. Every test runs through
# tests/support/private_home.sh, which gives it its own temporary HOME and XDG folders.
function(quavera_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test quavera_test_support ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QUAVERA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUAVERA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tests/support/private_home.sh $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUAVERA_VLC_ARGS=--aout=adummy")
endfunction()
