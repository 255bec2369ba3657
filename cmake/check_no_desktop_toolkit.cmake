# Fails when the program BINARY loads GTK, GDK, WebKit or their web stack, directly or through
# another library. Run as: cmake -DBINARY=<program> -P check_no_desktop_toolkit.cmake
if(NOT BINARY OR NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "no program to check: '${BINARY}'")
endif()
find_program(LDD ldd REQUIRED)
execute_process(COMMAND ${LDD} ${BINARY} OUTPUT_VARIABLE loaded ERROR_VARIABLE problem
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ldd could not read ${BINARY}: ${problem}")
endif()
string(REGEX MATCHALL "lib(gtk|gdk|webkit|javascriptcoregtk|soup)[^ \t\n]*" toolkit "${loaded}")
if(toolkit)
  list(REMOVE_DUPLICATES toolkit)
  list(JOIN toolkit ", " names)
  message(FATAL_ERROR "${BINARY} loads the desktop toolkit: ${names}")
endif()
message(STATUS "${BINARY} loads no desktop toolkit")
